#pragma once
// A 128-bit content hash (the MD5 of a bundle file's bytes), written as 32 lowercase hex digits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

struct Hash128 {
    std::array<uint8_t, 16> bytes{};

    static Hash128 Of(std::span<const uint8_t> data);
    // nullopt unless exactly 32 hex digits.
    static std::optional<Hash128> Parse(std::string_view hex);
    std::string ToString() const;
    bool IsZero() const;
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

} // namespace engine
