/*
 * Rebuilds a file by replaying a delta's commands against a basis file and checking the SHA-1 of
 * the result. PatchDeltaFile opens and checks the files, and ApplyDelta works on descriptors:
 * DeltaReader yields the commands, basis ranges and literal bytes are read straight into
 * OutputWriter's piece buffer, and full pieces are hashed and written. The header has to be read
 * before the first command, and the digest is taken after the last one.
 */
#include "host/patch/patcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/hash.h"
#include "host/patch/binary_format.h"

namespace host {

namespace {

// Owns one descriptor and closes it on destruction, so each exit from PatchDeltaFile, also by
// exception, closes what was opened.
class FileHandle {
public:
    FileHandle(const std::string& path, int flags, const char* role) {
        do {
            // The mode 0644 matters only when the flags include O_CREAT; a signal arriving during
            // the open just repeats it.
            m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            throw DeltaError(
                fmt::format("Failed to open the {} '{}': {}.", role, path, std::strerror(errno)));
        }
    }
    // Inputs open without blocking (a pipe would wait for a writer) and must be regular files.
    static FileHandle Input(const std::string& path, const char* role) {
        // The handle owns the descriptor before the checks, so the throw below also closes it.
        FileHandle file(path, O_RDONLY | O_NONBLOCK, role);
        struct stat info {};
        if (::fstat(file.m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            throw DeltaError(
                fmt::format("Failed to open the {} '{}': not a regular file.", role, path));
        }
        return file;
    }
    // The source is left at -1, which its destructor skips; otherwise the descriptor would be
    // closed twice.
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ~FileHandle() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Whether path names the file open as fd. A stat, not an open, so a special file cannot block.
bool IsOpenFile(const std::string& path, int fd) {
    struct stat byPath {
    }, byFd{};
    // Device and inode together identify a file, so another spelling of the path, a symlink or a
    // hard link is recognised too. A path that does not exist yet gives false.
    return ::stat(path.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 &&
           byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino;
}

// Collects the output in one piece buffer; each full piece is hashed and written.
class OutputWriter {
public:
    explicit OutputWriter(int fd)
        : m_fd(fd), m_piece(std::make_unique_for_overwrite<uint8_t[]>(kPieceSize)) {}

    // Callers write at most FreeSize() bytes at Free() and then Commit the count. Commit empties a
    // full piece before it returns, so there is room again for the next read and the copy loops do
    // not see a zero capacity.
    uint8_t* Free() { return m_piece.get() + m_used; }
    size_t FreeSize() const { return kPieceSize - m_used; }
    void Commit(size_t n) {
        m_used += n;
        if (m_used == kPieceSize) {
            Flush();
        }
    }
    void Flush() {
        // The hash covers the bytes in output order, so each piece enters it once, before m_used
        // is reset.
        m_digest.Update(m_piece.get(), m_used);
        size_t done = 0;
        while (done < m_used) {
            // write may take only part of the piece: if 300 of 1000 bytes go out, the next round
            // starts at 300 and asks for 700.
            ssize_t n = ::write(m_fd, m_piece.get() + done, m_used - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw DeltaError(
                    fmt::format("Failed to write the patched file: {}.", std::strerror(errno)));
            }
            done += size_t(n);
        }
        m_used = 0;
    }
    // Flushes the last, partly filled piece first, so the hash covers the whole output. Call it
    // once, when nothing more will be committed.
    std::vector<uint8_t> Digest() {
        Flush();
        return m_digest.Final();
    }

private:
    int m_fd;
    static constexpr size_t kPieceSize = BinaryFormat::kPieceSize;
    std::unique_ptr<uint8_t[]> m_piece;
    size_t m_used = 0;
    engine::Digest m_digest{engine::Digest::Kind::Sha1};
};

// Reads the range directly into the output's free space, in steps bounded by that space. With 100
// bytes free and 250 to copy, the first pread asks for 100, Commit empties the full piece, and the
// rest follows from position + 100.
void CopyFromBasis(int basisFd, const DeltaCommand& command, OutputWriter& output) {
    int64_t position = command.start;
    int64_t remaining = command.length;
    while (remaining > 0) {
        // pread rejects a range whose end overflows; no file reaches that far anyway.
        size_t want = size_t(std::min<int64_t>({remaining, int64_t(output.FreeSize()),
                                                std::numeric_limits<int64_t>::max() - position}));
        if (want == 0) {
            return;
        }
        ssize_t got = ::pread(basisFd, output.Free(), want, position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw DeltaError(fmt::format("Failed to read the basis file at offset {}: {}.",
                                         position, std::strerror(errno)));
        }
        if (got == 0) {
            return; // the basis file ended: the copy stops short and the hash check decides
        }
        output.Commit(size_t(got));
        position += got;
        remaining -= got;
    }
}

void ApplyCommands(int basisFd, DeltaReader& reader, OutputWriter& output) {
    while (auto command = reader.Next()) {
        if (command->kind == DeltaCommand::Kind::Copy) {
            CopyFromBasis(basisFd, *command, output);
        } else if (command->kind == DeltaCommand::Kind::Data) {
            // Draining the data command until ReadData gives 0 also meets the reader's condition
            // for the following Next(). Ignored commands fall through and write nothing.
            while (size_t n = reader.ReadData(output.Free(), output.FreeSize())) {
                output.Commit(n);
            }
        }
    }
}

} // namespace

void Patcher::ApplyDelta(int basisFd, int deltaFd, int outputFd) {
    DeltaReader reader(deltaFd);
    DeltaHeader header = reader.ReadHeader();
    OutputWriter output(outputFd);
    try {
        ApplyCommands(basisFd, reader, output);
    } catch (const DeltaError&) {
        // Leave the output as far as the commands before the fault wrote it.
        try {
            output.Flush();
        } catch (const DeltaError&) {
        }
        // The first fault is the one reported, even when the flush above fails as well.
        throw;
    }
    // The vectors are compared by length and content, so an expected hash of another length fails
    // too.
    if (output.Digest() != header.expectedHash) {
        throw DeltaError(
            "Verification of the patched file failed. The SHA1 hash of the patch result file, "
            "and the file that was used as input for the delta, do not match. This can happen if "
            "the basis file changed since the signatures were calculated.");
    }
}

void Patcher::PatchDeltaFile(const std::string& prevVersionFile, const std::string& deltaFile,
                             const std::string& currVersionFile) {
    // Both inputs are opened and checked before the output is touched, so a missing or unsuitable
    // input leaves an existing output file as it was.
    FileHandle basis = FileHandle::Input(prevVersionFile, "basis file");
    FileHandle delta = FileHandle::Input(deltaFile, "delta file");
    // Truncating an input in place would destroy it before it is read.
    if (IsOpenFile(currVersionFile, basis.Fd()) || IsOpenFile(currVersionFile, delta.Fd())) {
        throw DeltaError(
            fmt::format("Failed to patch into '{}': it is the basis file or the delta file itself.",
                        currVersionFile));
    }
    FileHandle output(currVersionFile, O_RDWR | O_CREAT | O_TRUNC, "output file");
    ApplyDelta(basis.Fd(), delta.Fd(), output.Fd());
}

} // namespace host
