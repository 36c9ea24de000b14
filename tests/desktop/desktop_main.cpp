#include "support/display.h"
#include "support/process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

int main(int argc, char** argv) {
    const auto& root = corvina::testing::sandbox_root();
    // Processes a test leaves orphaned come back to this one to be reaped.
    corvina::desktop::become_subreaper();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    corvina::desktop::stop_virtual_display();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
