#include "host/launch/install_files.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/zip/zip_reader.h"

namespace host::install {

namespace {

engine::Status ErrnoFailure(std::string_view operation, std::string_view path, int error) {
    return engine::Status::Failure(
        fmt::format("Failed to {} '{}': {}", operation, path, std::strerror(error)));
}

std::string FolderOf(const std::string& path) {
    std::string parent = engine::ParentPath(path);
    return parent.empty() ? "." : parent;
}

engine::Status SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open", path, errno);
    }
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    return result == 0 ? engine::Status::Success() : ErrnoFailure("sync", path, error);
}

} // namespace

engine::Status SyncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open folder", path, errno);
    }
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    return result == 0 ? engine::Status::Success() : ErrnoFailure("sync folder", path, error);
}

engine::Status SyncFileSystem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoFailure("open", path, errno);
    }
    int result = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    return result == 0 ? engine::Status::Success() : ErrnoFailure("sync the files of", path, error);
}

engine::Status CopyFileDurable(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return ErrnoFailure("read", from, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    if (auto status = engine::CreateDirectories(FolderOf(to)); !status) {
        return status;
    }
    engine::AtomicFileWriter writer(to, engine::Durability::Durable);
    if (!writer.State()) {
        return writer.State();
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrnoFailure("read", from, errno);
        }
        if (got == 0) {
            break;
        }
        if (auto status = writer.Write(buffer, static_cast<size_t>(got)); !status) {
            return status;
        }
    }
    return writer.Commit();
}

engine::Status ReplaceFileDurable(const std::string& from, const std::string& to) {
    if (auto status = SyncFile(from); !status) {
        return status;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV) {
            return engine::Status::Failure(
                fmt::format("Failed to move '{}' to '{}': {}", from, to, std::strerror(errno)));
        }
        if (auto status = CopyFileDurable(from, to); !status) {
            return status;
        }
        (void)::unlink(from.c_str());
        return engine::Status::Success();
    }
    return SyncDirectory(FolderOf(to));
}

engine::Status DeleteFileDurable(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? engine::Status::Success() : ErrnoFailure("delete", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return engine::Status::Success();
    }
    if (::unlink(path.c_str()) != 0) {
        return ErrnoFailure("delete", path, errno);
    }
    return SyncDirectory(FolderOf(path));
}

std::string RandomFileName() {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string name;
    for (int i = 0; i < 12; ++i) {
        if (i == 8) {
            name += '.';
        }
        name += kAlphabet[pick(generator)];
    }
    return name;
}

bool IsSafeRelativePath(std::string_view path) {
    return engine::IsSafeEntryName(path);
}

} // namespace host::install
