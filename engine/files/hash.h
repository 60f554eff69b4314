#pragma once
// Digests and encodings over OpenSSL's libcrypto: MD5 and SHA-1, incremental or in one call, as raw
// bytes or lowercase hex; standard Base64 with padding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An incremental digest. Feed it with Update, then call Final once.
class Digest {
public:
    enum class Kind { Md5, Sha1 };
    explicit Digest(Kind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void Update(const void* data, size_t size);
    void Update(std::span<const uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // The digest of everything fed so far; the object is spent afterwards.
    std::vector<uint8_t> Final();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

std::string ToHex(std::span<const uint8_t> bytes); // lowercase

std::array<uint8_t, 16> Md5(std::span<const uint8_t> bytes);
std::array<uint8_t, 20> Sha1(std::span<const uint8_t> bytes);
std::string Md5Hex(std::string_view bytes);
std::string Sha1Hex(std::string_view bytes);
// Streams the file; nullopt when it cannot be read.
std::optional<std::string> Md5FileHex(const std::string& path);
std::optional<std::string> Sha1FileHex(const std::string& path);

std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view bytes);
// nullopt on a character outside the alphabet or bad padding.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

} // namespace engine
