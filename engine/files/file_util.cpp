/*
 * Reads, writes, lists and moves files through POSIX calls and std::filesystem. Writing goes
 * through AtomicFileWriter: the constructor creates a temporary beside the target, Write appends
 * to it, and Commit renames it over the target. An error in creating or filling the temporary
 * stays in m_state and is handed back by later calls, so checking Commit alone is enough.
 * ReadFileBytes and ReadFileText share one template that also copes with files whose size is
 * unknown or changing. The path helpers at the end work on plain strings and never touch the disk.
 */
#include "engine/files/file_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;

namespace {

Status ErrnoFailure(std::string_view operation, std::string_view path, int error) {
    return Status::Failure(
        fmt::format("Failed to {} '{}': {}", operation, path, std::strerror(error)));
}

Status CodeFailure(std::string_view operation, std::string_view path, const std::error_code& code) {
    return Status::Failure(fmt::format("Failed to {} '{}': {}", operation, path, code.message()));
}

// Syncs a folder so that a rename inside it is on disk.
Status SyncDirectory(const std::string& directory) {
    // An empty folder means the current one; ParentPath returns that for a bare file name.
    int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open folder", directory, errno);
    }
    int result = ::fsync(fd);
    // close may change errno, so the error of fsync is kept first.
    int error = errno;
    ::close(fd);
    return result == 0 ? Status::Success() : ErrnoFailure("sync folder", directory, error);
}

// Bytes up to used are valid and the rest of the buffer is room to read into. The loop ends
// successfully only on a read that returns zero, so the size from fstat is a first guess and not a
// limit.
template <typename Container>
Result<Container> ReadWhole(const std::string& path) {
    auto fail = [&](std::string_view operation, int code) -> Result<Container> {
        return ErrnoFailure(operation, path, code);
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("open", errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        return fail("read", code);
    }
    // A folder opens read-only without error, so it is turned away here before a buffer is sized
    // from it.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail("read", EISDIR);
    }
    Container data;
    data.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
    size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            // The end is usually here: probe it with a small read before growing, so that a
            // file read whole costs one allocation of its size. A file that grew since fstat, or
            // reports no size (a pipe, /proc), grows by half at a time.
            char probe[4096];
            ssize_t extra = ::read(fd, probe, sizeof probe);
            if (extra < 0 && errno == EINTR) {
                continue;
            }
            if (extra < 0) {
                int code = errno;
                ::close(fd);
                return fail("read", code);
            }
            if (extra == 0) {
                break;
            }
            // With 4096 bytes held and 10 probed, the size becomes max(6144, 8192) + 10 = 8202 and
            // used becomes 4106, which leaves 4096 bytes for the next direct read.
            data.resize(std::max<size_t>(data.size() + data.size() / 2, used + 4096) +
                        static_cast<size_t>(extra));
            std::memcpy(data.data() + used, probe, static_cast<size_t>(extra));
            used += static_cast<size_t>(extra);
            continue;
        }
        ssize_t got = ::read(fd, data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            ::close(fd);
            return fail("read", code);
        }
        if (got == 0) {
            break;
        }
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    // Cuts off room that was never filled, as after a growth step or when the file shrank since
    // fstat.
    data.resize(used);
    return data;
}

} // namespace

// A constructor cannot return a Status, so failures are left in m_state for Write and Commit to
// report. The temporary sits in the target's own folder because rename works only within one file
// system.
AtomicFileWriter::AtomicFileWriter(std::string path, Durability durability)
    : m_path(std::move(path)), m_durability(durability) {
    std::string directory = ParentPath(m_path);
    std::string name = FileName(m_path);
    if (name.empty()) {
        m_state = Status::Failure(fmt::format("Failed to write '{}': not a file name", m_path));
        return;
    }
    // Hidden, and short enough to stay within the name limit whatever the target's length.
    std::string hidden = ".";
    // For "data/save.bin" the pattern becomes "data/.save.bin.XXXXXX"; the name part is at most 1
    // + 200 + 7 = 208 bytes.
    hidden.append(name, 0, 200);
    hidden += ".XXXXXX";
    std::string pattern = JoinPath(directory, hidden);
    // mkostemp fills in the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_state = ErrnoFailure("create a file in", directory.empty() ? "." : directory, errno);
        return;
    }
    // Set only once the file exists, so Discard never unlinks a name this writer did not create.
    m_tempPath.assign(buffer.data());
    // mkstemp makes the file private; the target gets the usual permissions.
    ::fchmod(m_fd, 0644);
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
}

Status AtomicFileWriter::Write(const void* data, size_t size) {
    if (!m_state) {
        return m_state;
    }
    if (m_fd < 0) {
        return Status::Failure(fmt::format("Failed to write '{}': already committed", m_path));
    }
    const auto* bytes = static_cast<const char*>(data);
    // write may take fewer bytes than asked: if it takes 6 of 10, the pointer moves on by 6 and
    // the next turn offers the remaining 4. A size of zero succeeds without a system call.
    while (size > 0) {
        ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_state = ErrnoFailure("write", m_path, errno);
            return m_state;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return Status::Success();
}

// When durable, the content is synced before the rename, so the new name cannot reach the disk
// ahead of its data, and the folder after it, so the rename itself lasts. A failure up to and
// including the rename removes the temporary and leaves the target alone.
Status AtomicFileWriter::Commit() {
    if (!m_state) {
        Discard();
        return m_state;
    }
    if (m_fd < 0) {
        return Status::Failure(fmt::format("Failed to write '{}': already committed", m_path));
    }
    if (m_durability == Durability::Durable && ::fsync(m_fd) != 0) {
        m_state = ErrnoFailure("sync", m_path, errno);
        Discard();
        return m_state;
    }
    int closed = ::close(m_fd);
    // Given up even when close fails: Discard must not close the number again, as it may already
    // belong to another file.
    m_fd = -1;
    if (closed != 0) {
        m_state = ErrnoFailure("write", m_path, errno);
        Discard();
        return m_state;
    }
    if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        m_state = ErrnoFailure("replace", m_path, errno);
        Discard();
        return m_state;
    }
    m_tempPath.clear();
    if (m_durability == Durability::Durable) {
        // A failure here comes after the rename: the target already holds the new content, and
        // only its survival of a power cut is in doubt.
        return SyncDirectory(ParentPath(m_path));
    }
    return Status::Success();
}

// Resets both members as it goes, so a repeated call, or the destructor's after a successful
// Commit, does nothing.
void AtomicFileWriter::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes,
                       Durability durability) {
    AtomicFileWriter writer(path, durability);
    // A failed constructor shows up here too, since Write returns m_state first. On this early
    // return the destructor removes the temporary.
    if (Status written = writer.Write(bytes); !written) {
        return written;
    }
    return writer.Commit();
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes, Durability durability) {
    return WriteFileAtomic(
        path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), durability);
}

Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    return ReadWhole<std::vector<uint8_t>>(path);
}

Result<std::string> ReadFileText(const std::string& path) {
    return ReadWhole<std::string>(path);
}

Status CreateDirectories(const std::string& path) {
    std::error_code code;
    fs::create_directories(path, code);
    if (code) {
        return CodeFailure("create folder", path, code);
    }
    if (!fs::is_directory(path, code)) {
        return ErrnoFailure("create folder", path, ENOTDIR);
    }
    return Status::Success();
}

Status RemoveAll(const std::string& path) {
    std::error_code code;
    fs::remove_all(path, code);
    return code ? CodeFailure("delete", path, code) : Status::Success();
}

Status MoveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return Status::Failure(
            fmt::format("Failed to move '{}' to '{}': {}", from, to, std::strerror(errno)));
    }
    return Status::Success();
}

// lstat looks at the entry itself, so a symbolic link counts even when its target is missing.
// IsRegularFile and IsDirectory use stat, which follows the link, and answer false in that case.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // The block count is in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. Both
    // factors are widened first so that the product is computed in 64 bits.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

Result<std::vector<std::string>> ListFilesRecursive(const std::string& root) {
    std::error_code code;
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(root, code), end;
    // The error-code overloads report failures without throwing. A folder that cannot be opened
    // ends the walk with code set, and the partial list is dropped for a failure.
    for (; !code && it != end; it.increment(code)) {
        if (it->is_regular_file(code) && !code) {
            files.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    if (code) {
        return CodeFailure("list", root, code);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string JoinPath(std::string_view a, std::string_view b) {
    if (a.empty()) {
        return std::string(b);
    }
    if (b.empty()) {
        return std::string(a);
    }
    // The size test keeps a lone "/": "/" and "a" give "/a", while "dir//" and "/a" give "dir/a".
    while (a.size() > 1 && a.back() == '/') {
        a.remove_suffix(1);
    }
    while (!b.empty() && b.front() == '/') {
        b.remove_prefix(1);
    }
    std::string joined(a);
    if (joined.back() != '/') {
        joined += '/';
    }
    joined += b;
    return joined;
}

// A trailing slash is not stripped: "a/b/" gives "a/b" here and an empty FileName, which
// AtomicFileWriter rejects.
std::string ParentPath(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string FileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace engine
