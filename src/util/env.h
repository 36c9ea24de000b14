// Environment readers shared by the core.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvina {

// The variable's value when set, valid UTF-8 and not blank after trimming
// (returned untrimmed).
std::optional<std::string> env_non_blank(const char* name);

// HOME, else USERPROFILE, each only when not blank.
std::optional<std::filesystem::path> home_dir();

std::string trim(std::string_view s);

// Milliseconds since the Unix epoch; 0 for a clock before 1970.
uint64_t now_ms();
inline uint64_t now_epoch_ms() { return now_ms(); }

}  // namespace corvina
