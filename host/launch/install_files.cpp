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

engine::Status CopyNewFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return ErrnoFailure("read", from, errno);
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } input{in};
    Closer output{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (output.fd < 0) {
        return ErrnoFailure("create", to, errno);
    }
    auto fail = [&](engine::Status status) {
        ::close(output.fd);
        output.fd = -1;
        (void)::unlink(to.c_str());
        return status;
    };
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(ErrnoFailure("read", from, errno));
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(output.fd, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(ErrnoFailure("write", to, errno));
            }
            done += put;
        }
    }
    if (::close(output.fd) != 0) {
        output.fd = -1;
        return fail(ErrnoFailure("write", to, errno));
    }
    output.fd = -1;
    return engine::Status::Success();
}

engine::Status DeleteFile(const std::string& path) {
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
    return engine::Status::Success();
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
