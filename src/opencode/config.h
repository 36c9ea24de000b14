// OpenCode's configuration file of a project ("project": in the project
// folder) or of the user ("global": $XDG_CONFIG_HOME/opencode, else
// $HOME/.config/opencode). "opencode.jsonc" is preferred over "opencode.json";
// a folder with neither gets "opencode.jsonc". The content is read and written
// whole, exactly as given: never parsed, reformatted or validated here.
#pragma once

#include "lib/dispatch.h"
#include "util/json.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::opencode {

struct OpencodeConfigFile {
    std::string path;
    bool exists = false;
    std::optional<std::string> content;
    json to_json() const;
};

// The user's configuration folder: XDG_CONFIG_HOME when set and not empty,
// else HOME/.config; none without either.
std::optional<std::filesystem::path> user_config_dir();

Result<std::filesystem::path> opencode_config_path(const std::string& scope, const std::string& project_dir);
// OpenCode reads and merges both top files of a project; `file`
// ("opencode.json" or "opencode.jsonc", project scope only) picks one of them
// instead of the preferred one.
Result<std::filesystem::path> opencode_config_path(const std::string& scope, const std::string& project_dir,
                                                   const std::optional<std::string>& file);
// The project's top configuration files that exist, in OpenCode's order.
std::vector<std::string> project_config_names(const std::string& project_dir);
Result<OpencodeConfigFile> read_opencode_config_file(const std::string& scope, const std::string& project_dir,
                                                     const std::optional<std::string>& file = std::nullopt);
Result<ExecResult> write_opencode_config_file(const std::string& scope, const std::string& project_dir,
                                              const std::string& content, const std::optional<std::string>& file = std::nullopt);

// The address of OpenCode's published configuration schema.
inline constexpr const char* kOpencodeConfigSchema = "https://opencode.ai/config.json";

}  // namespace corvina::opencode
