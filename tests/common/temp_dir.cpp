/*
 * Creates a uniquely named folder in the constructor and removes it in the destructor, so its
 * files live exactly as long as the object. Write builds its paths through operator/.
 */
#include "tests/common/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vantrok::test {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null
    // character.
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        throw std::runtime_error("Failed to create a temp folder from " + pattern);
    }
    m_path.assign(buffer.data());
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures here instead of throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
    return m_path + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
    std::filesystem::path path = *this / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("Failed to write " + path.string());
    }
    return path.string();
}

} // namespace vantrok::test
