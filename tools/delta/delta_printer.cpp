/*
 * Lists a delta file as text: its header, one line for each command, and totals at the end.
 * PrintDeltaFile opens the file, refuses anything but a regular file, and then pulls commands one
 * at a time from a DeltaReader, writing each before it asks for the next. Failures to open and
 * unsuitable files are thrown as host::DeltaError.
 */
#include "tools/delta/delta_printer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/files/hash.h"
#include "host/patch/delta_reader.h"

namespace tools {

void PrintDeltaFile(const std::string& deltaPath, std::ostream& out) {
    // Without blocking, and only a regular file, as the patcher reads it: a pipe would hang.
    int fd = ::open(deltaPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw host::DeltaError(fmt::format("Failed to open the delta file '{}': {}.", deltaPath,
                                           std::strerror(errno)));
    }
    // Closes the descriptor on each way out, exceptions from the reader included. The reader is
    // declared later and so is destroyed before the descriptor is closed.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw host::DeltaError(
            fmt::format("Failed to open the delta file '{}': not a regular file.", deltaPath));
    }

    host::DeltaReader reader(fd);
    host::DeltaHeader header = reader.ReadHeader();
    // Written before the first command is read, so the header is shown even when a command turns
    // out malformed.
    out << fmt::format("format version  {}\nhash algorithm  {}\nexpected hash   {}\n"
                       "commands from   offset {}\n",
                       header.formatVersion, header.hashAlgorithm,
                       engine::ToHex(header.expectedHash), header.commandsOffset);
    uint64_t copies = 0, copied = 0, datas = 0, inserted = 0, ignored = 0;
    while (auto command = reader.Next()) {
        switch (command->kind) {
        case host::DeltaCommand::Kind::Copy:
            out << fmt::format("{:>12}  copy  start {} length {}\n", command->offset,
                               command->start, command->length);
            copies++;
            copied += uint64_t(command->length);
            break;
        case host::DeltaCommand::Kind::Data:
            out << fmt::format("{:>12}  data  length {}\n", command->offset, command->length);
            datas++;
            inserted += uint64_t(command->length);
            break;
        case host::DeltaCommand::Kind::Ignored:
            out << fmt::format("{:>12}  ignored byte 0x{:02x}\n", command->offset, command->byte);
            ignored++;
            break;
        }
    }
    // Ignored bytes are counted apart and add nothing to the output size: copies of 100 and 50
    // bytes with 8 bytes of data give at most 158.
    out << fmt::format("{} copy commands ({} bytes), {} data commands ({} bytes), {} ignored "
                       "bytes; delta size {}, output size at most {}\n",
                       copies, copied, datas, inserted, ignored, reader.Size(), copied + inserted);
}

} // namespace tools
