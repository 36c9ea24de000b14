// Free space of the folder a run writes its state to.
//
// A folder counts as full when the file system under it has less than
// kFullBelowBytes left for this user, or no free file entries (inodes) while
// it counts them. The figure is read once, with statvfs, through a seam that
// tests replace; a folder that cannot be measured is not called full (the
// writes themselves then report what is wrong).
#pragma once

#include "util/result.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <functional>

namespace corvina {

// Below this the window's own storage cannot open its databases (a
// write-ahead log and its index need room), so the run treats the disk as full.
inline constexpr std::uint64_t kFullBelowBytes = 4u << 20;

struct DiskSpace {
    std::uint64_t available_bytes = 0;
    bool full = false;
};

using StatFs = std::function<int(const char* path, struct statvfs* out)>;

// The space left under `folder`; the error names the folder and errno's text.
Result<DiskSpace> measure_disk_space(const std::filesystem::path& folder, const StatFs& stat_fs = ::statvfs);

}  // namespace corvina
