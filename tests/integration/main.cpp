// The integration tests run with HOME, XDG_* and TMPDIR in a temporary
// folder, and OpenCode fetches nothing from the network.
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    const auto& root = corvina::testing::sandbox_root();
    ::setenv("OPENCODE_DISABLE_MODELS_FETCH", "1", 1);
    ::setenv("OPENCODE_DISABLE_AUTOUPDATE", "1", 1);
    ::unsetenv("FAKE_OPENCODE_SCRIPT");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
