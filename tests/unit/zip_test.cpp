// The ZIP reader and writer.
#include "support/test_env.h"
#include "unit/workspace_zip_fixture.h"
#include "util/zip.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>

namespace corvina::zip {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::fresh_dir;
using testing::RawEntry;
using testing::read_file;
using testing::write_file;

// Failure to open the path and failure to parse the archive both come back as an error Result, so
// callers tell them apart by the message. The descriptor is handed to ZipReader::read and is not
// closed here.
Result<std::unique_ptr<ZipReader>> open_zip(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err("open failed");
    return ZipReader::read(fd);
}

// Drains one entry through a buffer of chunk bytes until a read returns 0, which marks the end.
// Errors from open_entry and from read leave through the same Result, so a test sees one message
// whichever stage failed. Small chunks force the decoder to stop and resume in mid-stream.
Result<std::string> read_entry(const ZipReader& reader, size_t index, size_t chunk = 4096) {
    auto entry = reader.open_entry(index);
    if (!entry) return err(entry.error());
    std::string out, buf(chunk, '\0');
    for (;;) {
        auto n = (*entry)->read(buf.data(), buf.size());
        if (!n) return err(n.error());
        if (*n == 0) return out;
        out.append(buf.data(), *n);
    }
}

// The whole archive of entries built by the independent fixture.
std::unique_ptr<ZipReader> fixture(const std::vector<RawEntry>& entries, bool zip64 = false) {
    fs::path path = fresh_dir("zip-fixture") / "a.zip";
    write_file(path, build_zip(entries, zip64));
    auto reader = open_zip(path);
    // This check does not stop the test, so a failed open yields nullptr and callers must assert
    // on the pointer before using it.
    EXPECT_TRUE(reader) << reader.error();
    return reader ? std::move(*reader) : nullptr;
}

std::string random_bytes(size_t n) {
    // The fixed seed makes the data identical on every run. Values span 32 to 95, about 6 bits of
    // information per byte, which is why the round-trip test can demand that the deflated size be
    // smaller.
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() % 64 + 32);  // compressible, not trivially
    return s;
}

uint16_t u16(const std::string& s, size_t at) {
    // ZIP fields are little-endian. Going through unsigned char stops a byte such as 0xa6 from
    // being sign-extended where char is signed: bytes 86 a6 give 0xa686.
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
// The high half is widened before the shift, because a uint16_t would otherwise promote to int and
// a value of 0x8000 or more would overflow into the sign bit.
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (static_cast<uint32_t>(u16(s, at + 2)) << 16); }

TEST(Zip, WriterRoundTripsWithTheDocumentedHeaders) {
    const fs::path path = fresh_dir("zip-write") / "out.zip";
    const std::string big = random_bytes(1 << 20);
    struct Item {
        std::string name, data;
    };
    // The four items cover a small entry, one with no data, one that needs many writes and one
    // whose name is not ASCII. Their order matters, since later checks refer to them by index.
    const Item items[] = {{"a.txt", "hello"}, {"empty", ""}, {"dir/big.bin", big}, {"\u00fcn\u00ef.md", "x"}};
    EntryOptions options;
    options.modified = dos_time_from_unix(1700000000);
    {
        auto writer = ZipWriter::create(path);
        ASSERT_TRUE(writer) << writer.error();
        for (auto& item : items) {
            ASSERT_TRUE((*writer)->start_entry(item.name, options));
            // The big item of 1048576 bytes takes ten full writes and a last one of 48576. The
            // empty item gets no write call, so its start_entry is followed directly by the next
            // one.
            for (size_t at = 0; at < item.data.size(); at += 100000) {
                ASSERT_TRUE((*writer)->write(item.data.data() + at, std::min<size_t>(100000, item.data.size() - at)));
            }
        }
        // Finishing explicitly lets the test check the result, and the enclosing scope destroys
        // the writer before the file is read back.
        ASSERT_TRUE((*writer)->finish());
    }
    auto reader = open_zip(path);
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ((*reader)->entries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ZipEntry& e = (*reader)->entries()[i];
        EXPECT_EQ(e.name, items[i].name);
        EXPECT_EQ(e.method, kDeflate);
        // Bit 0x800 marks a UTF-8 name, expected only for the last item because the other names
        // are plain ASCII.
        EXPECT_EQ(e.flags, i == 3 ? 0x800 : 0);
        // The upper 16 bits hold the Unix mode, here a regular file with permissions 0644.
        EXPECT_EQ(e.external_attributes, 0100644u << 16);
        auto data = read_entry(**reader, i);
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(*data, items[i].data) << items[i].name;
    }
    EXPECT_LT((*reader)->entries()[2].compressed_size, big.size());

    const std::string raw = read_file(path);
    // The first local header starts at offset 0, so the offsets below are positions within that
    // header and describe "a.txt".
    EXPECT_EQ(u32(raw, 0), 0x04034b50u);
    EXPECT_EQ(u16(raw, 4), 20);                          // version needed 2.0
    EXPECT_EQ(u16(raw, 6), 0);                           // no data descriptor, no encryption
    EXPECT_EQ(u16(raw, 10), options.modified.time);
    EXPECT_EQ(u16(raw, 12), options.modified.date);
    EXPECT_EQ(u32(raw, 14), 0x3610a686u);                // CRC-32 of "hello", patched in
    EXPECT_EQ(u32(raw, 22), 5u);
    EXPECT_EQ(u16(raw, 28), 0);                          // no extra field
    size_t central = raw.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    EXPECT_EQ(u16(raw, central + 4), 0x032E);            // made by Unix, 4.6
    EXPECT_EQ(u16(raw, central + 6), 20);
    EXPECT_EQ(u16(raw, central + 30), 0);                // extra
    EXPECT_EQ(u16(raw, central + 32), 0);                // comment
    EXPECT_EQ(u16(raw, central + 36), 0);                // internal attributes
}

TEST(Zip, DosTimesAreUtcCalendarTimes) {
    struct Case {
        int64_t unix_seconds;
        uint16_t date, time;
    };
    // The date packs years since 1980, month and day, so 0x21 is 1980-01-01, the fallback for
    // times outside the range. Seconds are stored in units of two, hence 20 becomes 10. Seven year
    // bits end at 2107.
    const Case cases[] = {
        {0, 0x21, 0},
        {315532800, 0x21, 0},  // 1980-01-01 00:00:00
        {1700000000, (43 << 9) | (11 << 5) | 14, (22 << 11) | (13 << 5) | 10},  // 2023-11-14 22:13:20
        {4354819200, 0x21, 0},  // 2108-01-01: beyond the fields
    };
    for (auto& c : cases) {
        DosTime t = dos_time_from_unix(c.unix_seconds);
        EXPECT_EQ(t.date, c.date) << c.unix_seconds;
        EXPECT_EQ(t.time, c.time) << c.unix_seconds;
    }
}

TEST(Zip, ReadsEveryCodec) {
    const std::string text = random_bytes(200000);
    auto reader = fixture({{"stored", text, kStored}, {"deflate", text, kDeflate}, {"bzip2", text, kBzip2}, {"zstd", text, kZstd},
                           {"empty-zstd", "", kZstd}, {"empty-deflate", "", kDeflate}});
    ASSERT_TRUE(reader);
    for (size_t i = 0; i < reader->entries().size(); ++i) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
            // Single-byte reads run for the stored entry and the two empty ones; the other three
            // use only chunks of 7 and 65536.
            if (chunk == 1 && i > 0 && i < 4) continue;  // byte by byte once is enough
            auto data = read_entry(*reader, i, chunk);
            ASSERT_TRUE(data) << reader->entries()[i].name << ": " << data.error();
            EXPECT_EQ(*data, i < 4 ? text : "") << reader->entries()[i].name;
        }
    }
}

TEST(Zip, DamagedOrUnsupportedEntriesFail) {
    const std::string text = "configuration text, configuration text";
    struct Case {
        RawEntry entry;
        std::string open_error, read_error;  // one of them is expected
    };
    // The text is 38 bytes long, so declared sizes of 10 and 500 fall on either side of it.
    const Case cases[] = {
        {{"crc", text, kDeflate, 0, std::nullopt, 0x1234}, "", "invalid checksum"},
        {{"short", text, kDeflate, 0, 10}, "", "entry is larger than its declared size"},
        {{"long", text, kZstd, 0, 500}, "", "entry is smaller than its declared size"},
        {{"cut", text, kDeflate, 0, std::nullopt, std::nullopt, testing::zip_compress(kDeflate, text).substr(0, 5)}, "",
         "unexpected end of compressed data"},
        {{"cut-zstd", text, kZstd, 0, std::nullopt, std::nullopt, testing::zip_compress(kZstd, text).substr(0, 9)}, "",
         "unexpected end of compressed data"},
        {{"garbage", text, kBzip2, 0, std::nullopt, std::nullopt, std::string("BZh9garbage-garbage")}, "",
         "corrupt bzip2 stream (error -4)"},
        {{"locked", text, kDeflate, 1}, "unsupported Zip archive: Password required to decrypt file", ""},
        {{"lzma", text, 14}, "unsupported Zip archive: Compression method not supported", ""},
        {{"stored-sizes", text, kStored, 0, 3}, "invalid Zip archive: Stored entry sizes differ", ""},
    };
    for (auto& c : cases) {
        // The archive itself must still open: a bad entry is reported only when that entry is
        // opened or read.
        auto reader = fixture({c.entry});
        ASSERT_TRUE(reader);
        auto data = read_entry(*reader, 0);
        ASSERT_FALSE(data) << c.entry.name;
        EXPECT_EQ(data.error(), c.open_error.empty() ? c.read_error : c.open_error) << c.entry.name;
    }
}

TEST(Zip, NamesAndDirectories) {
    auto reader = fixture({{"\x80\x9f.txt", "a", kStored}, {"\xc3\xa9.txt", "b", kStored, 0x800}}, true);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->entries().size(), 2u);
    // Without flag 0x800 the bytes 80 and 9f are decoded as code page 437. The second entry sets
    // the flag, so its bytes are taken as UTF-8.
    EXPECT_EQ(reader->entries()[0].name, "\u00c7\u0192.txt");  // code page 437
    EXPECT_EQ(reader->entries()[1].name, "\u00e9.txt");
    EXPECT_EQ(*read_entry(*reader, 1), "b");

    const fs::path dir = fresh_dir("zip-bad");
    for (std::string bytes : {std::string(""), std::string("not a zip archive at all, just text"), std::string(100, '\0')}) {
        write_file(dir / "x.zip", bytes);
        auto bad = open_zip(dir / "x.zip");
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), "invalid Zip archive: Invalid zip header");
    }
    std::string truncated = build_zip({{"a", "x", kStored}});
    // The cut lies inside the 30-byte local header, so the directory moves 20 bytes forward while
    // the end record keeps the old offset.
    truncated.erase(10, 20);  // the end record now points past the directory
    write_file(dir / "t.zip", truncated);
    auto bad = open_zip(dir / "t.zip");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("invalid Zip archive: ", 0), 0u) << bad.error();
}

TEST(Zip, AnAbandonedWriterStillClosesTheArchive) {
    const fs::path path = fresh_dir("zip-drop") / "out.zip";
    {
        auto writer = ZipWriter::create(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->start_entry("a", EntryOptions{}));
        // No finish call follows; leaving the scope destroys the writer, and that alone must
        // complete the archive so that it opens with its entry intact.
        ASSERT_TRUE((*writer)->write("abc", 3));
    }
    auto reader = open_zip(path);
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ((*reader)->entries().size(), 1u);
    EXPECT_EQ(*read_entry(**reader, 0), "abc");
    // The parent directory does not exist, and create is expected to fail rather than make it.
    EXPECT_FALSE(ZipWriter::create(fresh_dir("zip-drop") / "missing" / "out.zip"));
}

}  // namespace
}  // namespace corvina::zip
