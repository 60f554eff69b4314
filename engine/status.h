#pragma once
// The outcome of an operation that can fail: success, or a one-line reason saying what failed,
// on what, and why.

#include <string>
#include <utility>

namespace engine {

class [[nodiscard]] Status {
public:
    Status() = default; // success

    static Status Success() { return {}; }
    static Status Failure(std::string error) {
        Status status;
        status.m_error = error.empty() ? std::string("unknown error") : std::move(error);
        return status;
    }

    bool IsOk() const { return m_error.empty(); }
    explicit operator bool() const { return IsOk(); }
    // Empty on success.
    const std::string& Error() const { return m_error; }

private:
    std::string m_error;
};

} // namespace engine
