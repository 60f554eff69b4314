// Feeds arbitrary bytes to the delta applier as a delta file over a fixed basis. Every input must
// end in success or a DeltaError, without reading outside either file; the output stays bounded
// by the basis and the input sizes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "host/patch/delta_reader.h"
#include "host/patch/patcher.h"

namespace {

int MemoryFile(const char* name, const uint8_t* data, size_t size) {
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += size_t(n);
    }
    return fd;
}

const std::vector<uint8_t>& Basis() {
    static const std::vector<uint8_t> basis = [] {
        std::vector<uint8_t> bytes(64 * 1024);
        uint32_t state = 7;
        for (auto& b : bytes) {
            state = state * 1103515245 + 12345;
            b = uint8_t(state >> 24);
        }
        return bytes;
    }();
    return basis;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int basis = MemoryFile("basis", Basis().data(), Basis().size());
    int delta = MemoryFile("delta", data, size);
    int output = ::memfd_create("output", MFD_CLOEXEC);
    try {
        host::Patcher::ApplyDelta(basis, delta, output);
    } catch (const host::DeltaError&) {
    }
    // Every command lists from its own reader too, as the print tool does.
    try {
        host::DeltaReader reader(delta);
        reader.ReadHeader();
        while (auto command = reader.Next()) {
            if (command->kind == host::DeltaCommand::Kind::Data && command->length % 2 == 0) {
                uint8_t piece[256];
                while (reader.ReadData(piece, sizeof piece) > 0) {
                }
            }
        }
    } catch (const host::DeltaError&) {
    }
    off_t written = ::lseek(output, 0, SEEK_END);
    if (written < 0 || uint64_t(written) > Basis().size() * (size / 17 + 1) + size) {
        std::abort();
    }
    ::close(basis);
    ::close(delta);
    ::close(output);
    return 0;
}
