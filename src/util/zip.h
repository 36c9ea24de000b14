// A small ZIP reader and writer over zlib, libbz2 and libzstd.
//
// ZipWriter streams deflate entries to a file: a local header, the data, then
// the CRC-32 and sizes patched into the local header (no data descriptors),
// and the central directory at finish(). Made-by Unix 4.6, version needed 2.0,
// bit 11 set for names that are not plain ASCII, no extra fields. No Zip64:
// an entry or archive beyond 4 GiB is refused.
//
// ZipReader reads the central directory (Zip64 included) of an open file and
// streams entries that are stored, deflate, bzip2 or Zstandard compressed.
// An entry never yields more than its declared size, and its CRC-32 is
// checked at the end, so memory stays bounded whatever the archive holds.
//
// Error texts: the system's text for file errors, "invalid Zip archive: ..."
// for damaged archives, "unsupported Zip archive: ..." for what the reader
// cannot handle. Neither class is thread-safe.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::zip {

inline constexpr uint16_t kStored = 0;
inline constexpr uint16_t kDeflate = 8;
inline constexpr uint16_t kBzip2 = 12;
inline constexpr uint16_t kZstd = 93;

struct DosTime {
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00
};
// UTC calendar time; a time outside the fields' range gives 1980-01-01 00:00:00.
DosTime dos_time_from_unix(int64_t seconds);

struct EntryOptions {
    int level = 6;
    DosTime modified;
    uint32_t unix_mode = 0100644;
};

class ZipWriter {
public:
    // Creates or truncates the file; the error is the system's text.
    static Result<std::unique_ptr<ZipWriter>> create(const std::filesystem::path& path);
    // An unfinished archive is finished here; a failure then is written to
    // standard error as "ZipWriter drop failed: {cause}".
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    Result<void> start_entry(std::string_view name, const EntryOptions& options);
    Result<void> write(const void* data, size_t size);
    // Writes the central directory and closes the file.
    Result<void> finish();

private:
    struct Central;
    struct State;
    explicit ZipWriter(int fd);
    Result<void> close_entry();
    Result<void> put(const void* data, size_t size);
    Result<void> flush();

    std::unique_ptr<State> m;
};

struct ZipEntry {
    std::string name;  // UTF-8 when flagged, decoded from code page 437 otherwise
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t header_offset = 0;
    uint32_t external_attributes = 0;
};

class ZipEntryReader {
public:
    struct Decoder;
    ZipEntryReader(int fd, const ZipEntry& entry, uint64_t data_offset, std::unique_ptr<Decoder> decoder);
    ~ZipEntryReader();
    // Up to `capacity` decompressed bytes; 0 once the whole entry was read and
    // checked.
    Result<size_t> read(char* out, size_t capacity);

private:
    Result<void> fill();
    int m_fd;
    ZipEntry m_entry;
    uint64_t m_next;       // file offset of the next compressed byte
    uint64_t m_remaining;  // compressed bytes not yet read from the file
    std::vector<uint8_t> m_in;
    size_t m_in_pos = 0;
    uint64_t m_produced = 0;
    uint32_t m_crc = 0;
    bool m_done = false;
    bool m_checked = false;
    std::unique_ptr<Decoder> m_decoder;
};

class ZipReader {
public:
    // Takes ownership of the descriptor (closed also on failure).
    static Result<std::unique_ptr<ZipReader>> read(int fd);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<ZipEntry>& entries() const { return m_entries; }
    Result<std::unique_ptr<ZipEntryReader>> open_entry(size_t index) const;

private:
    ZipReader(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    Result<void> read_directory();
    int m_fd;
    uint64_t m_size;
    std::vector<ZipEntry> m_entries;
};

}  // namespace corvina::zip
