/*
 * Computes MD5 and SHA-1 through OpenSSL's EVP interface and converts bytes to hex and to and from
 * Base64. All hashing goes through Digest: the in-memory functions feed it once, the file
 * functions feed it block by block, and ToHex turns the result into text. A Digest takes any
 * number of Update calls and then a single Final.
 */
#include "engine/files/hash.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>

namespace engine {

// Keeps the OpenSSL type out of the header. Freeing a null context does nothing, so the destructor
// also suits a failed allocation.
struct Digest::Impl {
    EVP_MD_CTX* context = nullptr;
    ~Impl() { EVP_MD_CTX_free(context); }
};

Digest::Digest(Kind kind) : m_impl(std::make_unique<Impl>()) {
    m_impl->context = EVP_MD_CTX_new();
    const EVP_MD* md = kind == Kind::Md5 ? EVP_md5() : EVP_sha1();
    // m_impl is already a complete member when this throws, so its destructor still frees the
    // context.
    if (!m_impl->context || EVP_DigestInit_ex(m_impl->context, md, nullptr) != 1) {
        throw std::runtime_error("Failed to initialise digest");
    }
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from Digest has
// no Impl, so it must not be fed or finished.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::Update(const void* data, size_t size) {
    if (size > 0) {
        EVP_DigestUpdate(m_impl->context, data, size);
    }
}

std::vector<uint8_t> Digest::Final() {
    // Sized for the largest digest OpenSSL produces, then cut to the reported length: 16 bytes for
    // MD5, 20 for SHA-1.
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_impl->context, out.data(), &length);
    out.resize(length);
    return out;
}

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return hex;
}

namespace {

// N must match the digest length of kind, because copy_n reads exactly N bytes from the result.
template <size_t N>
std::array<uint8_t, N> OneShot(Digest::Kind kind, std::span<const uint8_t> bytes) {
    Digest digest(kind);
    digest.Update(bytes);
    std::vector<uint8_t> value = digest.Final();
    std::array<uint8_t, N> out{};
    std::copy_n(value.begin(), N, out.begin());
    return out;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> FileHex(Digest::Kind kind, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    Digest digest(kind);
    std::vector<uint8_t> buffer(1 << 20);
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        digest.Update(buffer.data(), read);
    }
    // fread returns zero both at the end and on an error; ferror tells them apart and must be
    // asked before fclose ends the stream.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return ToHex(digest.Final());
}

} // namespace

std::array<uint8_t, 16> Md5(std::span<const uint8_t> bytes) {
    return OneShot<16>(Digest::Kind::Md5, bytes);
}
std::array<uint8_t, 20> Sha1(std::span<const uint8_t> bytes) {
    return OneShot<20>(Digest::Kind::Sha1, bytes);
}
std::string Md5Hex(std::string_view bytes) {
    return ToHex(Md5(AsBytes(bytes)));
}
std::string Sha1Hex(std::string_view bytes) {
    return ToHex(Sha1(AsBytes(bytes)));
}
std::optional<std::string> Md5FileHex(const std::string& path) {
    return FileHex(Digest::Kind::Md5, path);
}
std::optional<std::string> Sha1FileHex(const std::string& path) {
    return FileHex(Digest::Kind::Sha1, path);
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
    // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
    // EVP_EncodeBlock also writes a null after them, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(AsBytes(bytes));
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            bool last = i + 4 == text.size();
            // Padding is accepted only at the end of the last group: "TQ==" and "TWE=" pass, while
            // "TW=E" falls through to value, which gives -1 for "=".
            if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                v[k] = 0;
                ++padding;
            } else if ((v[k] = value(c)) < 0 || padding > 0) {
                return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, or three bytes. "TWE=" gives 19, 22, 4 and 0, hence
        // 0x4D6100; its one padding character drops the last byte and leaves 0x4D 0x61.
        uint32_t triple = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) |
                          uint32_t(v[3]);
        out.push_back(uint8_t(triple >> 16));
        if (padding < 2)
            out.push_back(uint8_t(triple >> 8));
        if (padding < 1)
            out.push_back(uint8_t(triple));
    }
    return out;
}

} // namespace engine
