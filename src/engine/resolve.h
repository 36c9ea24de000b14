// Finding the OpenCode command-line program: the program override, the
// sidecar copy shipped beside the executable (when preferred), PATH, then the
// usual Linux install folders. Every place looked at leaves one note, in
// order, so a failed search can say where it looked.
//
// The override never travels through the core's own environment: callers
// pass it in, and the children they start get it in their own environment.
// The engine start and the diagnostics pass the interface's override (a value
// in the user's environment does not count for them); the MCP sign-in passes
// the user's OPENCODE_BIN_PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

struct OpencodeBinaryResolution {
    std::optional<std::filesystem::path> path;
    bool in_path = false;
    std::vector<std::string> notes;
};

struct FoundProgram {
    std::optional<std::filesystem::path> path;
    std::vector<std::string> notes;
};

// The override as given (trimmed), or none when absent or blank.
std::optional<std::string> opencode_bin_override(const std::optional<std::string>& raw);

// The user's own OPENCODE_BIN_PATH (for callers that honour it).
std::optional<std::string> user_opencode_bin_path();

FoundProgram opencode_bin_from_env(const std::optional<std::string>& value);
FoundProgram find_sidecar_opencode(bool enabled, const std::optional<std::filesystem::path>& resource_dir,
                                   const std::optional<std::filesystem::path>& exe_dir);
OpencodeBinaryResolution find_opencode_on_path(std::vector<std::string> notes);
std::optional<std::filesystem::path> find_in_path_dirs(const std::string& name);

// Install folders looked at after PATH, in order.
std::vector<std::filesystem::path> opencode_install_candidates();

OpencodeBinaryResolution resolve_opencode_binary(const std::optional<std::string>& bin_path_value, bool prefer_sidecar,
                                                 const std::optional<std::filesystem::path>& resource_dir,
                                                 const std::optional<std::filesystem::path>& exe_dir);

// Both given and equal component by component.
bool paths_equal(const std::optional<std::filesystem::path>& a, const std::filesystem::path& b);

// The failure text of a start that found no program.
std::string opencode_not_found_message(const std::vector<std::string>& notes);

inline constexpr const char* kOpencodePackage = "opencode-ai";

}  // namespace corvina::engine
