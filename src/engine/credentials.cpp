/*
 * Draws 256 bytes from OpenSSL's random generator, shapes each group of 16 as a UUID and writes
 * them out as hexadecimal text; a failed draw returns an error and no credential.
 */
#include "engine/credentials.h"

#include <openssl/rand.h>

namespace corvina::engine {

Result<std::string> generate_credential() {
    static const char kHex[] = "0123456789abcdef";
    unsigned char bytes[16 * 16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return err("Failed to generate OpenCode credentials");
    std::string out;
    out.reserve(512);
    for (int u = 0; u < 16; ++u) {
        unsigned char* b = bytes + u * 16;
        // Only the upper bits are replaced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on the
        // next line. That fixes six bits of each group and leaves 122 random.
        b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
        b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
        for (int i = 0; i < 16; ++i) {
            out += kHex[b[i] >> 4];
            out += kHex[b[i] & 0x0F];
        }
    }
    return out;
}

}  // namespace corvina::engine
