/*
 * Writes and reads Zip archives over a file descriptor. The writer deflates each entry as its data
 * arrives, passes the bytes through one buffer, then goes back to fill in the checksum and sizes
 * of the local header; finishing adds the central directory and the end record. The reader starts
 * from the end of the file, loads that directory, and opens entries by index. An entry is then
 * pulled in chunks through the decoder for its method, with size and checksum compared at the end.
 * The writer has one entry open at a time, so its calls run start_entry, write, then the next
 * start_entry or finish.
 */
#include "util/zip.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace corvina::zip {

namespace {

// Record signatures. They are stored little-endian, so each begins with the bytes "PK" in the
// file.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint16_t kMadeBy = (3 << 8) | 46;  // Unix, 4.6
constexpr uint16_t kNeeded = 20;
// Marks a name as UTF-8. The writer sets it just for names outside ASCII; the reader takes names
// without it as CP437.
constexpr uint16_t kUtf8Flag = 1 << 11;
constexpr size_t kChunk = 64 * 1024;

// Reads errno, so it must run before any other call that may change it.
std::string sys_error() { return std::strerror(errno); }

// Writes the low byte first whatever the host's byte order; put32 builds on this.
void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// These assemble little-endian values byte by byte, so the pointer needs no alignment. They check
// no bounds: the caller must know that the bytes exist.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }
uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file early is an
// error, so success means the buffer is full. Positioned reads leave the file offset alone, which
// lets several entry readers share one descriptor.
Result<void> pread_all(int fd, void* buf, size_t size, uint64_t offset) {
    auto* p = static_cast<char*>(buf);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(sys_error());
        if (n == 0) return err("invalid Zip archive: unexpected end of file");
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return {};
}

// Indexed by the byte minus 0x80, so ASCII bytes must be handled before the lookup.
const char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string decode_cp437(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char32_t cp = kCp437High[c - 0x80];
        // The table holds no value above 0xFFFF, so two or three UTF-8 bytes are enough. Byte 0x80
        // looks up 0x00C7 and comes out as C3 87.
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

}  // namespace

// Works in UTC. A time that cannot be converted, or whose year does not fit seven bits counted
// from 1980, gives the default DosTime instead of an error.
DosTime dos_time_from_unix(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!::gmtime_r(&t, &tm)) return DosTime{};
    int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return DosTime{};
    DosTime d;
    // Day in bits 0 to 4, month in 5 to 8, year above: 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
    // 22639.
    d.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are halved to fit five bits, so odd ones round down: 45 is stored as 22 and stands
    // for 44.
    d.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return d;
}

// ---------------------------------------------------------------- writer

struct ZipWriter::Central {
    std::string name;
    uint16_t flags;
    DosTime modified;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t size;
    // Start of the local header, needed both to patch that header and to fill the directory
    // record.
    uint64_t offset;
    uint32_t mode;
};

struct ZipWriter::State {
    int fd = -1;
    uint64_t offset = 0;  // bytes handed to put(), flushed or not
    std::string buffer;
    std::vector<Central> central;
    // True while z holds a live deflate stream that still has to be ended.
    bool entry_open = false;
    bool finished = false;
    Central current{};
    uint64_t data_start = 0;
    z_stream z{};
};

// Takes over the descriptor: finish() or the destructor closes it.
ZipWriter::ZipWriter(int fd) : m(std::make_unique<State>()) {
    m->fd = fd;
    m->buffer.reserve(1 << 20);
}

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const std::filesystem::path& path) {
    // An existing file is emptied at once, before any entry is written. O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return err(sys_error());
    return std::unique_ptr<ZipWriter>(new ZipWriter(fd));
}

// An archive dropped without finish() is completed here, where a failure can only be printed. The
// deflate stream is ended here just when close_entry() returned before doing so, and a descriptor
// that finish() already closed is -1.
ZipWriter::~ZipWriter() {
    if (!m->finished) {
        if (auto done = finish(); !done) std::fprintf(stderr, "ZipWriter drop failed: %s\n", done.error().c_str());
    }
    if (m->entry_open) deflateEnd(&m->z);
    if (m->fd >= 0) ::close(m->fd);
}

Result<void> ZipWriter::flush() {
    const char* p = m->buffer.data();
    size_t left = m->buffer.size();
    while (left > 0) {
        ssize_t n = ::write(m->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(sys_error());
        p += n;
        left -= static_cast<size_t>(n);
    }
    m->buffer.clear();
    return {};
}

Result<void> ZipWriter::put(const void* data, size_t size) {
    m->buffer.append(static_cast<const char*>(data), size);
    // Counting accepted bytes lets start_entry() and finish() take file positions without flushing
    // first.
    m->offset += size;
    if (m->buffer.size() >= (1 << 20)) return flush();
    return {};
}

// An entry still open is closed first, so a caller can go straight from one entry to the next.
Result<void> ZipWriter::start_entry(std::string_view name, const EntryOptions& options) {
    if (m->finished) return err("archive already finished");
    if (m->entry_open) {
        if (auto closed = close_entry(); !closed) return closed;
    }
    // The name length has 16 bits and the entry's offset 32 bits in the records written here, and
    // no zip64 records are produced, so larger values are refused before anything is put.
    if (name.size() > 0xFFFF) return err("entry name too long");
    if (m->offset > 0xFFFFFFFFull) return err("archive larger than 4 GiB");
    m->current = Central{std::string(name), static_cast<uint16_t>(is_ascii(name) ? 0 : kUtf8Flag), options.modified, 0,
                         0, 0, m->offset, options.unix_mode};
    std::string header;
    put32(header, kLocalSig);
    put16(header, kNeeded);
    put16(header, m->current.flags);
    put16(header, kDeflate);
    put16(header, options.modified.time);
    put16(header, options.modified.date);
    put32(header, 0);  // CRC-32 and sizes are patched in after the data
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<uint16_t>(name.size()));
    put16(header, 0);
    header.append(name);
    if (auto written = put(header.data(), header.size()); !written) return written;
    // Taken after the header has been put, so that header bytes do not count as compressed data.
    m->data_start = m->offset;
    m->z = z_stream{};
    // Negative window bits select raw deflate without the zlib header and trailer, as Zip
    // requires; InflateDecoder uses the same setting.
    if (deflateInit2(&m->z, options.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return err("failed to start the deflate stream");
    }
    m->entry_open = true;
    return {};
}

// Checksum and size cover the plain input. Deflate may hold data back, so the output for these
// bytes can appear in a later write() or in close_entry().
Result<void> ZipWriter::write(const void* data, size_t size) {
    if (!m->entry_open) return err("no entry started");
    m->current.crc = static_cast<uint32_t>(crc32_z(m->current.crc, static_cast<const Bytef*>(data), size));
    m->current.size += size;
    m->z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    m->z.avail_in = 0;
    unsigned char out[kChunk];
    const auto* p = static_cast<const Bytef*>(data);
    size_t left = size;
    // Goes on until the input is used up and deflate leaves free room in the output; a completely
    // filled buffer may mean that more is waiting.
    do {
        // avail_in is 32-bit: feed very large writes in slices.
        if (m->z.avail_in == 0 && left > 0) {
            size_t slice = std::min<size_t>(left, 1u << 30);
            m->z.next_in = const_cast<Bytef*>(p);
            m->z.avail_in = static_cast<uInt>(slice);
            p += slice;
            left -= slice;
        }
        m->z.next_out = out;
        m->z.avail_out = sizeof out;
        deflate(&m->z, Z_NO_FLUSH);
        size_t produced = sizeof out - m->z.avail_out;
        if (produced > 0) {
            if (auto written = put(out, produced); !written) return written;
        }
    } while (m->z.avail_in > 0 || left > 0 || m->z.avail_out == 0);
    return {};
}

// Drains the stream, patches the local header and records the entry for the directory. It needs an
// open entry. The entry joins the list as the last step, so one that failed on the way is not
// listed.
Result<void> ZipWriter::close_entry() {
    unsigned char out[kChunk];
    int rc;
    do {
        m->z.next_in = nullptr;
        m->z.avail_in = 0;
        m->z.next_out = out;
        m->z.avail_out = sizeof out;
        // Z_OK here means that the output buffer was too small for the rest, so the loop calls
        // again until Z_STREAM_END or an error.
        rc = deflate(&m->z, Z_FINISH);
        size_t produced = sizeof out - m->z.avail_out;
        if (produced > 0) {
            if (auto written = put(out, produced); !written) return written;
        }
    } while (rc == Z_OK);
    // Ended before the result is checked, so the error returns below leave no stream for the
    // destructor to end.
    deflateEnd(&m->z);
    m->entry_open = false;
    if (rc != Z_STREAM_END) return err("failed to finish the deflate stream");
    Central& c = m->current;
    // Only compressed bytes were put since data_start. For a first entry with a 15-byte name
    // data_start is 45, so an offset of 1045 gives 1000.
    c.compressed_size = m->offset - m->data_start;
    if (c.size > 0xFFFFFFFFull || c.compressed_size > 0xFFFFFFFFull) return err("entry larger than 4 GiB");
    // The header must be in the file before it is patched. Were it still buffered, the later flush
    // would write its zeros over the patch.
    if (auto flushed = flush(); !flushed) return flushed;
    std::string fields;
    put32(fields, c.crc);
    put32(fields, static_cast<uint32_t>(c.compressed_size));
    put32(fields, static_cast<uint32_t>(c.size));
    // The checksum sits 14 bytes into the header, after the 4-byte signature and five 16-bit
    // fields, and the two sizes follow it. pwrite leaves the file position alone, so the next
    // flush still appends.
    if (::pwrite(m->fd, fields.data(), fields.size(), static_cast<off_t>(c.offset + 14)) != static_cast<ssize_t>(fields.size())) {
        return err(sys_error());
    }
    m->central.push_back(std::move(c));
    return {};
}

Result<void> ZipWriter::finish() {
    if (m->finished) return {};
    // Set before any work, so the steps below run at most once: the destructor does not repeat a
    // finish() that failed.
    m->finished = true;
    if (m->entry_open) {
        if (auto closed = close_entry(); !closed) return closed;
    }
    // The end record holds the count in 16 bits.
    if (m->central.size() > 0xFFFF) return err("more than 65535 entries");
    const uint64_t directory_start = m->offset;
    for (auto& c : m->central) {
        std::string rec;
        put32(rec, kCentralSig);
        put16(rec, kMadeBy);
        put16(rec, kNeeded);
        put16(rec, c.flags);
        put16(rec, kDeflate);
        put16(rec, c.modified.time);
        put16(rec, c.modified.date);
        put32(rec, c.crc);
        put32(rec, static_cast<uint32_t>(c.compressed_size));
        put32(rec, static_cast<uint32_t>(c.size));
        put16(rec, static_cast<uint16_t>(c.name.size()));
        put16(rec, 0);  // extra
        put16(rec, 0);  // comment
        put16(rec, 0);  // disk
        put16(rec, 0);  // internal attributes
        // The Unix mode goes in the upper half of the external attributes, matching the Unix host
        // in kMadeBy: 0644 becomes 0x01A40000.
        put32(rec, c.mode << 16);
        put32(rec, static_cast<uint32_t>(c.offset));
        rec.append(c.name);
        if (auto written = put(rec.data(), rec.size()); !written) return written;
    }
    const uint64_t directory_size = m->offset - directory_start;
    if (directory_start > 0xFFFFFFFFull || directory_size > 0xFFFFFFFFull) return err("archive larger than 4 GiB");
    std::string end;
    put32(end, kEndSig);
    // Both disk numbers are 0 because the archive is a single file; for the same reason the count
    // below is written twice, for this disk and in total.
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint16_t>(m->central.size()));
    put16(end, static_cast<uint16_t>(m->central.size()));
    put32(end, static_cast<uint32_t>(directory_size));
    put32(end, static_cast<uint32_t>(directory_start));
    put16(end, 0);
    if (auto written = put(end.data(), end.size()); !written) return written;
    if (auto flushed = flush(); !flushed) return flushed;
    int fd = m->fd;
    // Cleared before closing, so the destructor does not close the same number again even if
    // close() fails. The result matters because some file systems report a failed write only
    // there.
    m->fd = -1;
    if (::close(fd) != 0) return err(sys_error());
    return {};
}

// ---------------------------------------------------------------- decoders

struct ZipEntryReader::Decoder {
    virtual ~Decoder() = default;
    // Consumes input and fills output; sets `done` at the end of the stream.
    virtual std::optional<std::string> run(const uint8_t*& in, size_t& in_len, uint8_t*& out, size_t& out_len,
                                           bool& done) = 0;
    // Whether running out of input after the last output is a proper end
    // (stored data, a complete Zstandard frame).
    virtual bool complete_at_input_end() const { return false; }
};

namespace {

using Decoder = ZipEntryReader::Decoder;

// Stored data has no end mark, so this decoder leaves `done` unset, and read() ends the entry once
// the input is used up and a run yields nothing.
struct StoredDecoder : Decoder {
    bool complete_at_input_end() const override { return true; }
    std::optional<std::string> run(const uint8_t*& in, size_t& in_len, uint8_t*& out, size_t& out_len, bool&) override {
        size_t n = std::min(in_len, out_len);
        std::memcpy(out, in, n);
        in += n, in_len -= n, out += n, out_len -= n;
        return std::nullopt;
    }
};

// Raw deflate marks its own end, so input that runs out before Z_STREAM_END counts as cut short
// through the inherited complete_at_input_end().
struct InflateDecoder : Decoder {
    z_stream z{};
    bool ready = false;
    InflateDecoder() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~InflateDecoder() override {
        if (ready) inflateEnd(&z);
    }
    std::optional<std::string> run(const uint8_t*& in, size_t& in_len, uint8_t*& out, size_t& out_len, bool& done) override {
        if (!ready) return "failed to start the deflate decoder";
        z.next_in = const_cast<Bytef*>(in);
        // zlib counts in 32 bits, so one run takes at most 1 GiB each way. The references report
        // what was used, and read() offers the remainder again.
        z.avail_in = static_cast<uInt>(std::min<size_t>(in_len, 1u << 30));
        z.next_out = out;
        z.avail_out = static_cast<uInt>(std::min<size_t>(out_len, 1u << 30));
        uInt in_before = z.avail_in, out_before = z.avail_out;
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t used = in_before - z.avail_in, made = out_before - z.avail_out;
        in += used, in_len -= used, out += made, out_len -= made;
        if (rc == Z_STREAM_END) {
            done = true;
            return std::nullopt;
        }
        // Z_BUF_ERROR just says that no progress was possible with this input and room; read()
        // decides whether the entry is cut short.
        if (rc == Z_OK || rc == Z_BUF_ERROR) return std::nullopt;
        return std::string("corrupt deflate stream") + (z.msg ? std::string(": ") + z.msg : "");
    }
};

struct Bzip2Decoder : Decoder {
    bz_stream s{};
    bool ready = false;
    Bzip2Decoder() { ready = BZ2_bzDecompressInit(&s, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override {
        if (ready) BZ2_bzDecompressEnd(&s);
    }
    std::optional<std::string> run(const uint8_t*& in, size_t& in_len, uint8_t*& out, size_t& out_len, bool& done) override {
        if (!ready) return "failed to start the bzip2 decoder";
        s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
        s.avail_in = static_cast<unsigned>(std::min<size_t>(in_len, 1u << 30));
        s.next_out = reinterpret_cast<char*>(out);
        s.avail_out = static_cast<unsigned>(std::min<size_t>(out_len, 1u << 30));
        unsigned in_before = s.avail_in, out_before = s.avail_out;
        int rc = BZ2_bzDecompress(&s);
        size_t used = in_before - s.avail_in, made = out_before - s.avail_out;
        in += used, in_len -= used, out += made, out_len -= made;
        if (rc == BZ_STREAM_END) {
            done = true;
            return std::nullopt;
        }
        // The bzip2 library also answers BZ_OK when it needs more input or room, so there is no
        // separate no-progress code to accept.
        if (rc == BZ_OK) return std::nullopt;
        return "corrupt bzip2 stream (error " + std::to_string(rc) + ")";
    }
};

struct ZstdDecoder : Decoder {
    ZSTD_DStream* d = ZSTD_createDStream();
    // Starts false, so an entry without any compressed bytes is reported as cut short.
    bool frame_done = false;
    ZstdDecoder() {
        if (d) ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, 27);  // at most a 128 MiB window
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(d); }
    bool complete_at_input_end() const override { return frame_done; }
    std::optional<std::string> run(const uint8_t*& in, size_t& in_len, uint8_t*& out, size_t& out_len, bool& done) override {
        if (!d) return "failed to start the zstd decoder";
        ZSTD_inBuffer ib{in, in_len, 0};
        ZSTD_outBuffer ob{out, out_len, 0};
        size_t rc = ZSTD_decompressStream(d, &ob, &ib);
        in += ib.pos, in_len -= ib.pos, out += ob.pos, out_len -= ob.pos;
        if (ZSTD_isError(rc)) return std::string("corrupt zstd stream: ") + ZSTD_getErrorName(rc);
        // A frame is complete and flushed when rc is 0; further frames may
        // follow. A call that moved nothing tells nothing new.
        if (ib.pos > 0 || ob.pos > 0) frame_done = rc == 0;
        (void)done;
        return std::nullopt;
    }
};

}  // namespace

// ---------------------------------------------------------------- entry reader

ZipEntryReader::ZipEntryReader(int fd, const ZipEntry& entry, uint64_t data_offset, std::unique_ptr<Decoder> decoder)
    : m_fd(fd), m_entry(entry), m_next(data_offset), m_remaining(entry.compressed_size), m_decoder(std::move(decoder)) {
    m_in.reserve(kChunk);
}

ZipEntryReader::~ZipEntryReader() = default;

// Replaces the input with the next chunk, never going past the entry's compressed size. Call it
// only when the current input is used up, because the old bytes are overwritten.
Result<void> ZipEntryReader::fill() {
    size_t n = static_cast<size_t>(std::min<uint64_t>(m_remaining, kChunk));
    m_in.resize(n);
    m_in_pos = 0;
    if (auto got = pread_all(m_fd, m_in.data(), n, m_next); !got) return got;
    m_next += n;
    m_remaining -= n;
    return {};
}

// Gives up to `capacity` bytes per call. A result of 0 means that the entry ended and passed its
// checks, and later calls repeat it. Size and checksum are compared only on that final call, so a
// caller must read until 0 before relying on the data.
Result<size_t> ZipEntryReader::read(char* out, size_t capacity) {
    if (m_checked) return size_t{0};
    if (capacity == 0) return err("no room to read into");
    auto* dst = reinterpret_cast<uint8_t*>(out);
    size_t made = 0;
    // A decoder may take input without producing output. Returning 0 at that point would look like
    // the end of the entry, so the loop goes on until bytes come out or the stream is done.
    while (made == 0 && !m_done) {
        if (m_in_pos == m_in.size() && m_remaining > 0) {
            if (auto filled = fill(); !filled) return err(filled.error());
        }
        // Noted before the run, so a decoder gets one more run with empty input and can hand out
        // what it still holds.
        const bool input_end = m_in_pos == m_in.size() && m_remaining == 0;
        // One byte of room past the declared size reveals an entry that is
        // larger than it claims without ever producing more than that.
        uint64_t allowed = m_entry.size - std::min(m_produced, m_entry.size) + 1;
        // With 10 bytes declared and 8 produced, `allowed` is 3. A capacity of 4096 then gives a
        // room of 3, and a third byte makes 11 and fails the check below.
        size_t room = static_cast<size_t>(std::min<uint64_t>(capacity, allowed));
        const uint8_t* in = m_in.data() + m_in_pos;
        size_t in_len = m_in.size() - m_in_pos;
        uint8_t* cursor = dst;
        size_t out_len = room;
        if (auto failure = m_decoder->run(in, in_len, cursor, out_len, m_done)) return err(*failure);
        m_in_pos = m_in.size() - in_len;
        made = room - out_len;
        if (m_produced + made > m_entry.size) return err("entry is larger than its declared size");
        // A run that began without input and made nothing will make nothing later either, so the
        // decoder is asked whether its data may end here.
        if (made == 0 && !m_done && input_end) {
            if (!m_decoder->complete_at_input_end()) return err("unexpected end of compressed data");
            m_done = true;
        }
    }
    m_crc = static_cast<uint32_t>(crc32_z(m_crc, dst, made));
    m_produced += made;
    // Last bytes that arrive together with the end of the stream are returned first. The next call
    // skips the loop because m_done is set, and runs the checks.
    if (made > 0) return made;
    if (m_produced != m_entry.size) return err("entry is smaller than its declared size");
    if (m_crc != m_entry.crc32) return err("invalid checksum");
    m_checked = true;
    return size_t{0};
}

// ---------------------------------------------------------------- reader

ZipReader::~ZipReader() { ::close(m_fd); }

// Takes over the descriptor on failure too: it is closed here when fstat fails, and from then on
// by the reader's destructor, also when the directory is refused.
Result<std::unique_ptr<ZipReader>> ZipReader::read(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The text is taken before close(), which may change errno.
        auto text = sys_error();
        ::close(fd);
        return err(text);
    }
    std::unique_ptr<ZipReader> reader(new ZipReader(fd, static_cast<uint64_t>(st.st_size)));
    if (auto directory = reader->read_directory(); !directory) return err(directory.error());
    return reader;
}

// Finds the end record, follows it to the central directory and adds one entry per record in
// directory order. Local headers are not looked at until open_entry().
Result<void> ZipReader::read_directory() {
    if (m_size < 22) return err("invalid Zip archive: Invalid zip header");
    // The end record has 22 fixed bytes and a comment of at most 65535, so it must start within
    // the last 65557 bytes.
    const uint64_t tail_len = std::min<uint64_t>(m_size, 22 + 0xFFFF);
    std::vector<uint8_t> tail(tail_len);
    if (auto got = pread_all(m_fd, tail.data(), tail_len, m_size - tail_len); !got) return got;
    std::optional<uint64_t> end_at;
    // Walks back from the last place where 22 bytes fit: with a tail of 100 bytes the first index
    // tried is 78. A match also needs its comment length to fit in the tail, which passes over
    // signature bytes followed by too large a length.
    for (uint64_t i = tail_len - 22 + 1; i-- > 0;) {
        if (get32(&tail[i]) == kEndSig && i + 22 + get16(&tail[i + 20]) <= tail_len) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return err("invalid Zip archive: Invalid zip header");
    const uint8_t* end = &tail[*end_at];
    const uint64_t end_offset = m_size - tail_len + *end_at;
    uint64_t count = get16(end + 10);
    uint64_t dir_size = get32(end + 12);
    uint64_t dir_offset = get32(end + 16);
    // A field at its maximum says that the real value is in the zip64 end record. The 20-byte
    // locator directly before this end record gives that record's offset in its bytes 8 to 15.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
        if (end_offset < 20) return err("invalid Zip archive: Invalid zip64 locator");
        uint8_t locator[20];
        if (auto got = pread_all(m_fd, locator, 20, end_offset - 20); !got) return got;
        if (get32(locator) != kEnd64LocatorSig) return err("invalid Zip archive: Invalid zip64 locator");
        uint64_t end64_offset = get64(locator + 8);
        uint8_t end64[56];
        if (end64_offset + 56 > m_size) return err("invalid Zip archive: Invalid zip64 end record");
        if (auto got = pread_all(m_fd, end64, 56, end64_offset); !got) return got;
        if (get32(end64) != kEnd64Sig) return err("invalid Zip archive: Invalid zip64 end record");
        count = get64(end64 + 32);
        dir_size = get64(end64 + 40);
        dir_offset = get64(end64 + 48);
    }
    // Subtracting instead of adding keeps huge values from wrapping around. The check also limits
    // the buffer allocated next to the size of the file.
    if (dir_offset > m_size || dir_size > m_size - dir_offset) {
        return err("invalid Zip archive: Invalid central directory size or offset");
    }
    std::vector<uint8_t> dir(dir_size);
    if (auto got = pread_all(m_fd, dir.data(), dir_size, dir_offset); !got) return got;
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Each record takes at least 46 bytes, so a count that is too high ends here once the
        // directory is used up. The length is tested first because get32 reads at `pos`.
        if (pos + 46 > dir.size() || get32(&dir[pos]) != kCentralSig) {
            return err("invalid Zip archive: Invalid central directory header");
        }
        const uint8_t* h = &dir[pos];
        ZipEntry e;
        e.flags = get16(h + 8);
        e.method = get16(h + 10);
        e.crc32 = get32(h + 16);
        e.compressed_size = get32(h + 20);
        e.size = get32(h + 24);
        size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
        e.external_attributes = get32(h + 38);
        e.header_offset = get32(h + 42);
        // Name, extra fields and comment follow the fixed 46 bytes. This one check covers the name
        // and the walk over the extra fields below.
        if (pos + 46 + name_len + extra_len + comment_len > dir.size()) {
            return err("invalid Zip archive: Invalid central directory header");
        }
        std::string_view raw(reinterpret_cast<const char*>(h + 46), name_len);
        e.name = (e.flags & kUtf8Flag) ? std::string(raw) : decode_cp437(raw);
        for (size_t x = 0; x + 4 <= extra_len;) {
            const uint8_t* f = h + 46 + name_len + x;
            uint16_t id = get16(f), len = get16(f + 2);
            // An extra field that claims more than the area holds ends the walk but does not fail
            // the entry.
            if (x + 4 + len > extra_len) break;
            if (id == 0x0001) {
                const uint8_t* v = f + 4;
                const uint8_t* v_end = v + len;
                // The zip64 field holds just the values whose 32-bit field is at its maximum, in
                // this fixed order. If only the header offset is 0xFFFFFFFF, the first 8 bytes are
                // that offset, so changing the order would mix up the values.
                for (uint64_t* field : {&e.size, &e.compressed_size, &e.header_offset}) {
                    if (*field == 0xFFFFFFFF && v + 8 <= v_end) {
                        *field = get64(v);
                        v += 8;
                    }
                }
            }
            x += 4 + len;
        }
        m_entries.push_back(std::move(e));
        pos += 46 + name_len + extra_len + comment_len;
    }
    return {};
}

Result<std::unique_ptr<ZipEntryReader>> ZipReader::open_entry(size_t index) const {
    // An index outside the directory throws from at() instead of giving an error result.
    const ZipEntry& e = m_entries.at(index);
    // Bit 0 marks an encrypted entry, and no decoder here decrypts.
    if (e.flags & 1) return err("unsupported Zip archive: Password required to decrypt file");
    std::unique_ptr<ZipEntryReader::Decoder> decoder;
    switch (e.method) {
    case kStored: decoder = std::make_unique<StoredDecoder>(); break;
    case kDeflate: decoder = std::make_unique<InflateDecoder>(); break;
    case kBzip2: decoder = std::make_unique<Bzip2Decoder>(); break;
    case kZstd: decoder = std::make_unique<ZstdDecoder>(); break;
    default: return err("unsupported Zip archive: Compression method not supported");
    }
    uint8_t local[30];
    if (e.header_offset + 30 > m_size) return err("invalid Zip archive: Invalid local file header");
    if (auto got = pread_all(m_fd, local, 30, e.header_offset); !got) return err(got.error());
    if (get32(local) != kLocalSig) return err("invalid Zip archive: Invalid local file header");
    // The local header has its own name and extra lengths, and its extra fields may differ from
    // the directory's, so these lengths decide where the data starts. A header at 1000 with an
    // 8-byte name and 28 extra bytes puts it at 1066.
    uint64_t data = e.header_offset + 30 + get16(local + 26) + get16(local + 28);
    if (data > m_size || e.compressed_size > m_size - data) return err("invalid Zip archive: Entry data out of range");
    // Stored bytes are copied one to one, so unequal sizes contradict each other and are refused
    // before any data is read.
    if (e.method == kStored && e.compressed_size != e.size) return err("invalid Zip archive: Stored entry sizes differ");
    // The entry reader works on this reader's descriptor, so it must be used up before the
    // ZipReader is destroyed and closes it.
    return std::make_unique<ZipEntryReader>(m_fd, e, data, std::move(decoder));
}

}  // namespace corvina::zip
