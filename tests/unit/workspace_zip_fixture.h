// Builds ZIP archives byte by byte for tests, independently of our writer:
// any name, any method (stored, deflate, bzip2, zstd), lying sizes or CRCs,
// flags, and Zip64 end records.
#pragma once

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvina::testing {

// Turns a list of entry descriptions into archive bytes held in a string. build_zip packs each
// entry with zip_compress unless packed bytes are supplied, appends local header, name and data to
// the output, and gathers the central directory in a second string that follows the last entry.
// Optional fields replace computed values, and both headers of an entry get the same ones. The
// zip_put helpers write numbers low byte first, and a stream from deflated_zeros can serve as an
// entry's packed bytes.
struct RawEntry {
    std::string name;
    std::string data;  // uncompressed
    uint16_t method = 8;
    uint16_t flags = 0;
    std::optional<uint32_t> declared_size = std::nullopt;
    std::optional<uint32_t> crc = std::nullopt;
    // The CRC and size still come from `data` unless overridden, so a ready-made stream with empty
    // `data` declares size 0 and CRC 0.
    std::optional<std::string> compressed = std::nullopt;  // used as is when set
};

// A method other than 8, 12 or 93 returns the data unchanged, so an entry can name an unknown
// method over plain bytes.
inline std::string zip_compress(uint16_t method, const std::string& data) {
    if (method == 8) {
        z_stream z{};
        // Negative window bits give raw deflate without the zlib header and trailer, the form ZIP
        // entries hold.
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, data.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    if (method == 12) {
        // bzip2 wants one percent plus 600 bytes of spare room; this leaves more, so one call
        // suffices even for empty input.
        std::string out(data.size() + data.size() / 100 + 1024, '\0');
        unsigned len = static_cast<unsigned>(out.size());
        if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()), 9, 0,
                                     0) != BZ_OK) {
            throw std::runtime_error("bzip2");
        }
        out.resize(len);
        return out;
    }
    if (method == 93) {
        std::string out(ZSTD_compressBound(data.size()), '\0');
        size_t len = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
        if (ZSTD_isError(len)) throw std::runtime_error("zstd");
        out.resize(len);
        return out;
    }
    return data;
}

// Deflates `size` zero bytes without holding them in memory.
inline std::string deflated_zeros(uint64_t size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0'), out;
    char buf[1 << 16];
    for (uint64_t left = size;;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        // The chunk that brings `left` to 0 is already sent with Z_FINISH: 2.5 MiB goes as 1, 1
        // and 0.5 MiB, and size 0 as one empty finishing call.
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A full buffer may mean more output is pending, so the call repeats until some room stays
        // free.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH && rc == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

// Keeps only the low 16 bits: 0x10002 is written as 02 00.
inline void zip_put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" signature.
inline void zip_put32(std::string& s, uint32_t v) {
    zip_put16(s, v & 0xFFFF);
    zip_put16(s, v >> 16);
}
inline void zip_put64(std::string& s, uint64_t v) {
    zip_put32(s, static_cast<uint32_t>(v));
    zip_put32(s, static_cast<uint32_t>(v >> 32));
}

inline std::string build_zip(const std::vector<RawEntry>& entries, bool zip64_end = false) {
    std::string out, central;
    for (auto& e : entries) {
        std::string packed = e.compressed ? *e.compressed : zip_compress(e.method, e.data);
        uint32_t crc = e.crc ? *e.crc : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        uint32_t size = e.declared_size ? *e.declared_size : static_cast<uint32_t>(e.data.size());
        // Taken before the header is written, so the central record points at the local header's
        // first byte.
        uint32_t offset = static_cast<uint32_t>(out.size());
        zip_put32(out, 0x04034b50);
        zip_put16(out, 20);
        zip_put16(out, e.flags);
        zip_put16(out, e.method);
        zip_put16(out, 0);
        zip_put16(out, 0x21);
        zip_put32(out, crc);
        zip_put32(out, static_cast<uint32_t>(packed.size()));
        zip_put32(out, size);
        zip_put16(out, static_cast<uint32_t>(e.name.size()));
        zip_put16(out, 0);
        out += e.name + packed;
        zip_put32(central, 0x02014b50);
        // The high byte, 3, names Unix as the host, which gives the upper half of the external
        // attributes below its meaning as a file mode.
        zip_put16(central, 0x031E);
        zip_put16(central, 20);
        zip_put16(central, e.flags);
        zip_put16(central, e.method);
        zip_put16(central, 0);
        zip_put16(central, 0x21);
        zip_put32(central, crc);
        zip_put32(central, static_cast<uint32_t>(packed.size()));
        zip_put32(central, size);
        zip_put16(central, static_cast<uint32_t>(e.name.size()));
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put32(central, 0120777u << 16);  // claims a link: must not matter
        zip_put32(central, offset);
        central += e.name;
    }
    const uint64_t dir_offset = out.size();
    out += central;
    if (zip64_end) {
        const uint64_t end64 = out.size();
        zip_put32(out, 0x06064b50);
        // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        zip_put64(out, 44);
        zip_put16(out, 45);
        zip_put16(out, 45);
        zip_put32(out, 0);
        zip_put32(out, 0);
        zip_put64(out, entries.size());
        zip_put64(out, entries.size());
        zip_put64(out, central.size());
        zip_put64(out, dir_offset);
        zip_put32(out, 0x07064b50);
        zip_put32(out, 0);
        zip_put64(out, end64);
        zip_put32(out, 1);
    }
    zip_put32(out, 0x06054b50);
    zip_put16(out, 0);
    zip_put16(out, 0);
    // All ones send the reader to the Zip64 record, the one place that then holds the real counts,
    // size and offset.
    zip_put16(out, zip64_end ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    zip_put16(out, zip64_end ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    zip_put32(out, zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
    zip_put32(out, zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(dir_offset));
    zip_put16(out, 0);
    return out;
}

}  // namespace corvina::testing
