// Test isolation: HOME, XDG_* and TMPDIR point into a fresh temporary folder
// for the whole test binary, so no test touches the real home folder.
#pragma once

#include <filesystem>
#include <string>

namespace corvina::testing {

// The binary's sandbox root (created by test_main).
const std::filesystem::path& sandbox_root();

// A fresh, empty folder below the sandbox.
std::filesystem::path fresh_dir(const std::string& name);

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace corvina::testing
