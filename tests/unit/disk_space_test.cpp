// The free space of the data folder: full below the floor or without free inodes.
#include "util/disk_space.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvina {
namespace {

// Makes a measuring function that ignores the path and succeeds with fixed numbers. They are
// captured by value, so the function stays usable after this call has returned.
StatFs fake(unsigned long frsize, unsigned long bsize, fsblkcnt_t bavail, fsfilcnt_t files, fsfilcnt_t favail) {
    return [=](const char*, struct statvfs* out) {
        *out = {};
        out->f_frsize = frsize;
        out->f_bsize = bsize;
        out->f_bavail = bavail;
        out->f_files = files;
        out->f_favail = favail;
        return 0;
    };
}

TEST(DiskSpace, FullBelowTheFloorOrWithoutInodes) {
    // The cases around the floor work in blocks of 4096 bytes, so kFullBelowBytes has to be a
    // multiple of that for their byte counts to match. Exactly the floor is not full; one block
    // less is.
    const std::uint64_t floor_blocks = kFullBelowBytes / 4096;
    struct Case {
        const char* name;
        StatFs stat_fs;
        // Available blocks times the fragment size, or the block size if the former is 0: 2048
        // blocks give 2 MiB at 1024 bytes and 8 MiB at 4096.
        std::uint64_t want_bytes;
        // No free inodes means full only when the file system reports a total; a total of 0 means
        // it does not count them.
        bool want_full;
    } cases[] = {
        {"filled to the last block", fake(4096, 4096, 0, 1000, 10), 0, true},
        {"a few blocks left", fake(4096, 4096, 3, 1000, 10), 3 * 4096, true},
        {"one block short of the floor", fake(4096, 4096, floor_blocks - 1, 1000, 10), kFullBelowBytes - 4096, true},
        {"exactly the floor", fake(4096, 4096, floor_blocks, 1000, 10), kFullBelowBytes, false},
        {"plenty of room", fake(4096, 4096, 1u << 20, 1000, 10), std::uint64_t(1) << 32, false},
        {"room but no inodes", fake(4096, 4096, 1u << 20, 1000, 0), std::uint64_t(1) << 32, true},
        {"inodes not counted", fake(4096, 4096, 1u << 20, 0, 0), std::uint64_t(1) << 32, false},
        // Blocks are counted in fragments when the file system says how large they are.
        {"fragments smaller than blocks", fake(1024, 4096, 2048, 1000, 10), 2u << 20, true},
        {"no fragment size", fake(0, 4096, 2048, 1000, 10), 8u << 20, false},
    };
    for (auto& c : cases) {
        auto space = measure_disk_space("/data", c.stat_fs);
        ASSERT_TRUE(space) << c.name << ": " << space.error();
        EXPECT_EQ(space->available_bytes, c.want_bytes) << c.name;
        EXPECT_EQ(space->full, c.want_full) << c.name;
    }
}

TEST(DiskSpace, FailedMeasureNamesTheFolderAndTheCause) {
    auto space = measure_disk_space("/data/com.example", [](const char* path, struct statvfs*) {
        EXPECT_STREQ(path, "/data/com.example");
        // The cause in the message comes from errno, so it is set right before the failing return.
        errno = EACCES;
        return -1;
    });
    ASSERT_FALSE(space);
    EXPECT_EQ(space.error(), "Failed to measure free space of /data/com.example: Permission denied");
}

TEST(DiskSpace, MeasuresARealFolder) {
    // Real numbers vary by machine, so only success is checked.
    auto space = measure_disk_space(::testing::TempDir());
    ASSERT_TRUE(space) << space.error();
    auto missing = measure_disk_space(::testing::TempDir() + "/no-such-folder-here");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace corvina
