/*
 * Makes bundle hashes from data with MD5 and converts them to and from hex text, where two digits
 * give one byte, high digit first.
 */
#include "engine/assets/hash128.h"

#include <algorithm>

#include "engine/files/hash.h"

namespace engine {

Hash128 Hash128::Of(std::span<const uint8_t> data) {
    return Hash128{Md5(data)};
}

std::optional<Hash128> Hash128::Parse(std::string_view hex) {
    if (hex.size() != 32) {
        return std::nullopt;
    }
    Hash128 h;
    for (size_t i = 0; i < 16; ++i) {
        int v = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) {
                return std::nullopt;
            }
            // 'a7' gives 10 for the first digit, then 10 * 16 + 7 = 167.
            v = v * 16 + d;
        }
        h.bytes[i] = static_cast<uint8_t>(v);
    }
    return h;
}

std::string Hash128::ToString() const {
    return ToHex(bytes);
}

// Zero is also what a default-made Hash128 holds; BundleCache takes it as no hash.
bool Hash128::IsZero() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

} // namespace engine
