#include "util/disk_space.h"

#include <cerrno>
#include <cstring>

namespace corvina {

Result<DiskSpace> measure_disk_space(const std::filesystem::path& folder, const StatFs& stat_fs) {
    struct statvfs st {};
    if (stat_fs(folder.c_str(), &st) != 0) {
        return err("Failed to measure free space of " + folder.string() + ": " + std::strerror(errno));
    }
    DiskSpace space;
    std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.available_bytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
    // File systems that do not count inodes (btrfs, some network ones) report zero of them.
    bool no_inodes_left = st.f_files > 0 && st.f_favail == 0;
    space.full = space.available_bytes < kFullBelowBytes || no_inodes_left;
    return space;
}

}  // namespace corvina
