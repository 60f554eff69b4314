#pragma once
// A fresh folder under the system's temp directory, deleted with everything in it on destruction.

#include <string>
#include <string_view>

namespace vantrok::test {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "vantrok");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string operator/(std::string_view relative) const;
    // Writes a file below the folder, creating its parents; returns its path.
    std::string Write(std::string_view relative, std::string_view content) const;

private:
    std::string m_path;
};

} // namespace vantrok::test
