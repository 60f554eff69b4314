/*
 * Turns a basis and a target into a stream of copy and data commands behind a header that carries
 * the target's SHA-1. EncodeDelta reads the target once for that hash, builds a BlockIndex over
 * the basis, then scans the target with a rolling hash, handing matches and the literal bytes
 * between them to CommandWriter in target order. Two positions tie the scan together: where the
 * uncovered target bytes begin, and where the last copy stopped in the basis. MakeDeltaFile wraps
 * this with mapped inputs, a write buffer and page release, and its output only counts once the
 * commit succeeds.
 */
#include "tools/delta/delta_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <sys/stat.h>

#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "host/patch/binary_format.h"
#include "tools/delta/mapped_file.h"

namespace tools {

namespace {

using host::BinaryFormat;

// A copy costs 17 bytes and splits a data command (9 more); shorter matches go as data.
constexpr size_t kMinCopy = 32;
constexpr size_t kWriteBuffer = 1 << 20;
// Target bytes scanned between two releases of the pages already read.
constexpr size_t kReleaseStep = 8 << 20;
constexpr uint64_t kPrime = 0x100000001B3ull;
constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

// Rounds up to a power of two so that up to 16 GiB of basis gives at most about 4 million blocks:
// 1 GiB >> 22 is 256, so 256-byte blocks. Small or empty bases get 16, and past 16 GiB the 4096
// cap holds and the block count grows instead.
size_t PickBlockSize(size_t basisSize) {
    size_t block = std::bit_ceil(std::max<size_t>(basisSize >> 22, 1));
    return std::clamp<size_t>(block, 16, 4096);
}

// Length of the common prefix of a and b, at most n bytes.
size_t MatchForward(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // In a little-endian load the first byte in memory is the lowest, so the lowest set bit of
        // the XOR lies in the first differing byte. If bytes 0 to 2 agree and byte 3 differs, that
        // bit is between 24 and 31, and dividing by 8 gives 3.
        if (x != y) {
            return i + size_t(std::countr_zero(x ^ y) / 8); // little-endian hosts
        }
        i += 8;
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Open-addressed index of the basis blocks: one entry per distinct hash, the first block wins.
class BlockIndex {
public:
    // read(from, to) hears of each basis range the index has read and needs no more.
    BlockIndex(std::span<const uint8_t> basis, size_t blockSize,
               const std::function<void(size_t, size_t)>& read) {
        size_t blocks = basis.size() / blockSize;
        // At least twice as many slots as blocks keeps the table no more than half full, so the
        // probe loops in Find and Insert, which have no other bound, reach an empty slot. The
        // power of two lets m_mask wrap the probe.
        size_t slots = std::bit_ceil(std::max<size_t>(blocks * 2, 16));
        // Leaves the top log2(slots) bits of the product in Slot: 16 slots give a shift of 60 and
        // slot numbers 0 to 15.
        m_shift = 64 - std::countr_zero(slots);
        m_mask = slots - 1;
        m_entries.assign(slots, Entry{});
        const size_t blocksPerStep = std::max<size_t>(kReleaseStep / blockSize, 1);
        size_t done = 0;
        for (size_t k = 0; k < blocks; ++k) {
            if (k % blocksPerStep == 0 && k > 0) {
                read(done, k * blockSize);
                done = k * blockSize;
            }
            uint64_t hash = 0;
            const uint8_t* p = basis.data() + k * blockSize;
            for (size_t j = 0; j < blockSize; ++j) {
                hash = hash * kPrime + p[j];
            }
            Insert(hash, uint32_t(k));
        }
        // Also reports the tail shorter than a block. It is never indexed, but a copy can still
        // reach it by extending forwards.
        read(done, basis.size());
    }

    // The block whose hash equals `hash`, or -1.
    int64_t Find(uint64_t hash) const {
        uint32_t check = Check(hash);
        for (size_t slot = Slot(hash);; slot = (slot + 1) & m_mask) {
            const Entry& e = m_entries[slot];
            if (e.blockPlusOne == 0) {
                return -1;
            }
            // Only the 32-bit check is compared, so two different hashes can pass for one. A hit
            // is therefore a candidate, which EncodeDelta confirms against the bytes before using
            // it.
            if (e.check == check) {
                return int64_t(e.blockPlusOne) - 1;
            }
        }
    }

private:
    struct Entry {
        uint32_t check = 0;
        // Stored one higher than the block number, so that 0 can mark an empty slot while block 0
        // stays representable.
        uint32_t blockPlusOne = 0;
    };
    static uint32_t Check(uint64_t hash) { return uint32_t(hash >> 32) ^ uint32_t(hash); }
    size_t Slot(uint64_t hash) const { return size_t((hash * kMix) >> m_shift); }
    void Insert(uint64_t hash, uint32_t block) {
        uint32_t check = Check(hash);
        for (size_t slot = Slot(hash);; slot = (slot + 1) & m_mask) {
            Entry& e = m_entries[slot];
            if (e.blockPlusOne == 0) {
                e = {check, block + 1};
                return;
            }
            if (e.check == check) {
                return; // a repeated block: keep the first, deterministic and bounded chains
            }
        }
    }

    std::vector<Entry> m_entries;
    int m_shift = 0;
    size_t m_mask = 0;
};

// Serialises commands and keeps the statistics in step with them. It holds references only, so the
// writer and the stats must outlive it. deltaBytes grows in Emit and so includes the header and
// command overhead, while copiedBytes and dataBytes count payload alone.
class CommandWriter {
public:
    CommandWriter(const DeltaWriter& write, DeltaStats& stats) : m_write(write), m_stats(stats) {}

    void Emit(std::span<const uint8_t> bytes) {
        m_write(bytes);
        m_stats.deltaBytes += bytes.size();
    }
    void Header(std::span<const uint8_t> hash) {
        std::vector<uint8_t> header(BinaryFormat::kDeltaHeader.begin(),
                                    BinaryFormat::kDeltaHeader.end());
        header.push_back(BinaryFormat::kVersion);
        header.push_back(uint8_t(BinaryFormat::kHashAlgorithm.size())); // one 7-bit group
        header.insert(header.end(), BinaryFormat::kHashAlgorithm.begin(),
                      BinaryFormat::kHashAlgorithm.end());
        PutInt(header, uint64_t(BinaryFormat::kHashLength), 4);
        header.insert(header.end(), hash.begin(), hash.end());
        header.insert(header.end(), BinaryFormat::kEndOfMetadata.begin(),
                      BinaryFormat::kEndOfMetadata.end());
        Emit(header);
    }
    void Copy(uint64_t start, uint64_t length) {
        std::vector<uint8_t> command{BinaryFormat::kCopyCommand};
        PutInt(command, start, 8);
        PutInt(command, length, 8);
        Emit(command);
        m_stats.copyCommands++;
        m_stats.copiedBytes += length;
    }
    void Data(std::span<const uint8_t> bytes) {
        // Lets callers pass the gap before a copy unchecked: two adjacent copies get no
        // zero-length command between them.
        if (bytes.empty()) {
            return;
        }
        std::vector<uint8_t> command{BinaryFormat::kDataCommand};
        PutInt(command, bytes.size(), 8);
        Emit(command);
        Emit(bytes);
        m_stats.dataCommands++;
        m_stats.dataBytes += bytes.size();
    }

private:
    // Writes the low byte first whatever the host order: 0x0102 in 4 bytes becomes 02 01 00 00.
    static void PutInt(std::vector<uint8_t>& out, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(uint8_t(value >> (8 * i)));
        }
    }
    const DeltaWriter& m_write;
    DeltaStats& m_stats;
};

// Whether both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    // Comparing device and inode also catches links and different spellings of one path. A path
    // that cannot be examined, such as a delta that does not exist yet, counts as different.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

DeltaStats EncodeDelta(std::span<const uint8_t> basis, std::span<const uint8_t> target,
                       const DeltaWriter& write, const DeltaEncoderOptions& options) {
    DeltaStats stats;
    CommandWriter out(write, stats);
    auto pagesRead = [&](bool inBasis, size_t from, size_t to) {
        if (options.pagesRead && from < to) {
            options.pagesRead(inBasis, from, to);
        }
    };
    {
        // In steps, so that what the hash has read can go before the rest is read.
        engine::Digest digest(engine::Digest::Kind::Sha1);
        // The header precedes the commands and holds this hash, so the whole target is read here
        // before any matching starts.
        for (size_t at = 0; at < target.size(); at += kReleaseStep) {
            const size_t length = std::min(kReleaseStep, target.size() - at);
            digest.Update(target.subspan(at, length));
            pagesRead(false, at, at + length);
        }
        out.Header(digest.Final());
    }

    const size_t block = options.blockSize ? options.blockSize : PickBlockSize(basis.size());
    // With no full block on one side there is nothing to look up, so the target goes out as one
    // data command. An empty target yields the header alone.
    if (block == 0 || basis.size() < block || target.size() < block) {
        out.Data(target);
        return stats;
    }
    const BlockIndex index(basis, block,
                           [&](size_t from, size_t to) { pagesRead(true, from, to); });
    size_t nextRelease = kReleaseStep;
    uint64_t outFactor = 1; // kPrime^block, to roll the oldest byte out
    for (size_t j = 0; j < block; ++j) {
        // Wraps modulo 2^64 just as the hash does, so the later subtraction cancels the old byte
        // exactly.
        outFactor *= kPrime;
    }

    const uint8_t* b = basis.data();
    const uint8_t* t = target.data();
    const size_t bn = basis.size();
    const size_t tn = target.size();

    size_t literalStart = 0; // first target byte not yet covered by a command
    size_t diagonal = 0;     // basis offset where the last copy stopped, as if it went on
    size_t i = 0;
    uint64_t hash = 0;
    bool hashValid = false;

    while (i + block <= tn) {
        if (!hashValid) {
            hash = 0;
            for (size_t j = 0; j < block; ++j) {
                hash = hash * kPrime + t[i + j];
            }
            hashValid = true;
        }

        size_t matchTarget = 0, matchBasis = 0, matchLength = 0;
        // After a changed range the old alignment usually resumes: try it before the index.
        size_t expected = diagonal + (i - literalStart);
        if (expected + kMinCopy <= bn && i + kMinCopy <= tn &&
            std::memcmp(b + expected, t + i, 8) == 0) {
            size_t length = MatchForward(b + expected, t + i, std::min(bn - expected, tn - i));
            if (length >= kMinCopy) {
                matchTarget = i, matchBasis = expected, matchLength = length;
            }
        }
        // The index may know a longer copy even when the old alignment resumed; keep the one
        // that reaches further.
        if (int64_t found = index.Find(hash); found >= 0) {
            size_t at = size_t(found) * block;
            size_t length = MatchForward(b + at, t + i, std::min(bn - at, tn - i));
            // Fewer equal bytes than a block means the hit was a hash collision.
            if (length >= block) {
                size_t back = 0;
                // Stops at literalStart because earlier target bytes already belong to a command,
                // and at the start of the basis. This recovers matching bytes that were passed
                // over before a block-aligned hit.
                while (back < i - literalStart && back < at &&
                       b[at - back - 1] == t[i - back - 1]) {
                    ++back;
                }
                // On equal ends the earlier start wins, since it leaves fewer literal bytes. If
                // both reach i + 40 and the index match also extends 5 bytes back, the index match
                // is taken.
                bool further = i + length > matchTarget + matchLength ||
                               (i + length == matchTarget + matchLength && i - back < matchTarget);
                if (length + back >= kMinCopy && (matchLength == 0 || further)) {
                    matchTarget = i - back, matchBasis = at - back, matchLength = length + back;
                }
            }
        }

        if (i >= nextRelease) {
            // Counted from i rather than from the old mark, because one long copy can jump over
            // several steps.
            nextRelease = i + kReleaseStep;
            // Pending literal bytes and the backward extension read from literalStart on.
            pagesRead(false, 0, literalStart);
            // Copies read the basis anywhere; what they read since the last release goes.
            pagesRead(true, 0, bn);
        }
        if (matchLength > 0) {
            out.Data(target.subspan(literalStart, matchTarget - literalStart));
            out.Copy(matchBasis, matchLength);
            // A match ends beyond i, so the scan always advances. The jump leaves the rolling hash
            // describing the wrong window, hence the full recomputation on the next pass.
            i = literalStart = matchTarget + matchLength;
            diagonal = matchBasis + matchLength;
            hashValid = false;
            continue;
        }
        // For a block of 2, the bytes a, b hash to a*P + b. Multiplying by P, adding c and
        // subtracting P^2*a leaves b*P + c, the hash of the next window. At the last window there
        // is no next byte to read, and the loop ends after the increment.
        if (i + block < tn) {
            hash = hash * kPrime + t[i + block] - outFactor * t[i];
        }
        ++i;
    }
    // Covers the pending literals together with the last bytes, too few to fill a block.
    out.Data(target.subspan(literalStart));
    return stats;
}

std::vector<uint8_t> EncodeDelta(std::span<const uint8_t> basis, std::span<const uint8_t> target,
                                 const DeltaEncoderOptions& options) {
    std::vector<uint8_t> delta;
    EncodeDelta(
        basis, target,
        [&](std::span<const uint8_t> bytes) {
            delta.insert(delta.end(), bytes.begin(), bytes.end());
        },
        options);
    return delta;
}

DeltaStats MakeDeltaFile(const std::string& basisPath, const std::string& newPath,
                         const std::string& deltaPath, const DeltaEncoderOptions& options) {
    MappedFile basis(basisPath);
    MappedFile target(newPath);
    // Replacing an input by its own delta would lose the file the delta describes.
    if (SameFile(deltaPath, basisPath) || SameFile(deltaPath, newPath)) {
        throw std::runtime_error(fmt::format(
            "Failed to write the delta file '{}': it is the basis file or the new file itself.",
            deltaPath));
    }

    engine::AtomicFileWriter file(deltaPath);
    std::vector<uint8_t> pending;
    pending.reserve(kWriteBuffer);
    auto flush = [&] {
        (void)file.Write(pending);
        pending.clear();
    };
    // A copy of the options, so the caller's block size still applies and its own callback still
    // runs after the pages are released.
    DeltaEncoderOptions paged = options;
    paged.pagesRead = [&](bool inBasis, size_t from, size_t to) {
        (inBasis ? basis : target).Release(from, to - from);
        if (options.pagesRead) {
            options.pagesRead(inBasis, from, to);
        }
    };
    DeltaStats stats = EncodeDelta(
        basis.Bytes(), target.Bytes(),
        [&](std::span<const uint8_t> bytes) {
            // Flushing first keeps the output in order when a large span then bypasses the buffer,
            // and keeps pending within its reserved size.
            if (pending.size() + bytes.size() > kWriteBuffer) {
                flush();
            }
            if (bytes.size() >= kWriteBuffer) {
                (void)file.Write(bytes);
            } else {
                pending.insert(pending.end(), bytes.begin(), bytes.end());
            }
        },
        paged);
    // The last commands may still sit in pending, so this has to come before Commit.
    flush();
    if (engine::Status status = file.Commit(); !status) {
        throw std::runtime_error(status.error());
    }
    return stats;
}

} // namespace tools
