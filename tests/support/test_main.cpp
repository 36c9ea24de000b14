#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

int main(int argc, char** argv) {
    // Set up the isolated environment before any test (or static) reads it.
    const auto& root = corvina::testing::sandbox_root();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
