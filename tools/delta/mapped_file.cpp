/*
 * Maps a regular file into memory for reading and gives parts of it back on request. The
 * constructor closes the descriptor once the mapping exists, as a mapping outlives it, and the
 * destructor unmaps.
 */
#include "tools/delta/mapped_file.h"

#include <algorithm>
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
    // mmap refuses a length of zero, so an empty file keeps a null pointer and size 0.
    if (m_size > 0) {
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            ::close(fd);
            throw std::runtime_error(
                fmt::format("Failed to map '{}': {}.", path, std::strerror(error)));
        }
        // Both inputs are mostly read in order; read-ahead serves that without keeping pages.
        ::madvise(data, m_size, MADV_SEQUENTIAL);
        m_data = static_cast<const uint8_t*>(data);
    }
    ::close(fd);
}

void MappedFile::Release(size_t offset, size_t length) const {
    if (!m_data || offset >= m_size) {
        return;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // The end is rounded down and the start up, to whole pages inside the range. With pages of
    // 4096 bytes, offset 100 and length 10000 give 4096 to 8192, one page.
    const size_t end = std::min(m_size, offset + length) / page * page;
    const size_t start = (offset + page - 1) / page * page;
    if (start < end) {
        ::madvise(const_cast<uint8_t*>(m_data) + start, end - start, MADV_DONTNEED);
    }
}

MappedFile::~MappedFile() {
    if (m_data) {
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    }
}

} // namespace tools
