/*
 * Fills buffers from OpenSSL's random source or digest and renders them as lower-case hexadecimal;
 * a failure in either aborts the process, so no caller gets a partial value.
 */
#include "common/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace companion {

namespace {

std::string to_hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: byte 0x3f gives '3' and then 'f'.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::vector<unsigned char> random_bytes(size_t n) {
    std::vector<unsigned char> buf(n);
    if (RAND_bytes(buf.data(), static_cast<int>(n)) != 1) {
        // Without a working random source no token may be issued at all.
        std::abort();
    }
    return buf;
}

}  // namespace

std::string random_hex(size_t bytes) {
    auto buf = random_bytes(bytes);
    return to_hex(buf.data(), buf.size());
}

std::string uuid_v4() {
    auto b = random_bytes(16);
    // The upper four bits of byte 6 become version 4 and the top two bits of byte 8 become 10:
    // 0xff turns into 0x4f and 0xbf.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    std::string hex = to_hex(b.data(), b.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

bool secure_equal(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes one length for both buffers, so unequal sizes must be turned away first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) std::abort();
    return to_hex(digest, len);
}

}  // namespace companion
