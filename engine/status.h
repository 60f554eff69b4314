#pragma once
// The outcome of an operation that can fail, the one idiom for fallible calls: Status for
// success or a reason, Result<T> for a value or a reason. A reason is one line saying what
// failed, on what, and why ("Failed to open package 'a.apk': no such file or folder.").
//
//   Result<std::string> text = ReadFileText(path);
//   if (!text) {
//       return Status::Failure(text.error());
//   }
//   Use(*text);
//
// A failed Status converts to a failed Result of any type, so `return Status::Failure(...)`
// serves both.

#include <cassert>
#include <optional>
#include <stdexcept>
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

    bool ok() const { return m_error.empty(); }
    explicit operator bool() const { return ok(); }
    // Empty on success.
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
};

// What value() throws on a failed Result: its reason.
class BadResultAccess : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, Status>) Result(U&& value)
        : m_value(std::forward<U>(value)) {}
    // From a failure; a successful Status here is a bug and reads as "unknown error".
    Result(Status failure) : m_error(failure.ok() ? "unknown error" : failure.error()) {
        assert(!failure.ok());
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Empty on success.
    const std::string& error() const { return m_error; }
    // The failure as a Status, to pass it on from a function that returns Status.
    Status status() const { return ok() ? Status::Success() : Status::Failure(m_error); }

    T& value() & { return Checked(), *m_value; }
    const T& value() const& { return Checked(), *m_value; }
    T&& value() && { return Checked(), std::move(*m_value); }
    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return ok() ? std::move(*m_value) : static_cast<T>(std::forward<U>(fallback));
    }

    T& operator*() & { return assert(ok()), *m_value; }
    const T& operator*() const& { return assert(ok()), *m_value; }
    T&& operator*() && { return assert(ok()), std::move(*m_value); }
    T* operator->() { return assert(ok()), &*m_value; }
    const T* operator->() const { return assert(ok()), &*m_value; }

private:
    void Checked() const {
        if (!ok()) {
            throw BadResultAccess(m_error);
        }
    }

    std::optional<T> m_value;
    std::string m_error;
};

} // namespace engine
