#include "tools/delta/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

MappedFile::MappedFile(const std::string& path) {
    // Without blocking: a pipe would wait for a writer before it could be refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error(
            fmt::format("Failed to open '{}': {}.", path, std::strerror(errno)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(fmt::format("Failed to read '{}': not a regular file.", path));
    }
    m_size = size_t(info.st_size);
    if (m_size > 0) {
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            int error = errno;
            ::close(fd);
            throw std::runtime_error(
                fmt::format("Failed to map '{}': {}.", path, std::strerror(error)));
        }
        ::madvise(data, m_size, MADV_WILLNEED);
        m_data = static_cast<const uint8_t*>(data);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (m_data) {
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    }
}

} // namespace tools
