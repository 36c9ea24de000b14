// Plugin entries of an OpenCode configuration that leaves this machine (the
// workspace archive, the Tarnwell server's export and published bundles): no
// path of this machine goes with it. The application's own scheduler plugin,
// which a workspace names by the file URL of its shipped folder, travels by
// its name and is named by this machine's folder again when it comes in; a
// plugin file inside what travels is named relative to the configuration
// file (OpenCode resolves "./…" from the file's folder); any other local
// plugin is left out and reported. The core and the Tarnwell server both
// compile this file. Pure functions.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvina {

// The name the shipped scheduler plugin travels by (its folder below
// sidecars/plugins).
inline constexpr const char* kBundledPluginName = "tidewatch";

// "file://" and the path, percent-encoded but for letters, digits and "/-._~".
std::string file_url(const std::filesystem::path& path);

// Where the plugin files of a configuration may be carried, as seen by the
// one who carries them.
struct PluginPlace {
    std::filesystem::path root;  // the workspace folder
    std::string config_dir;      // the configuration file's folder relative to root: "" or ".opencode"
    // The application's own plugin entries on this machine (its file URLs).
    std::vector<std::string> own;
    // Whether a workspace-relative path ("/" separated) travels along.
    std::function<bool(const std::string&)> carried;
};

struct PortableConfig {
    std::string text;
    // The entries left out, as written (each names a file of this machine).
    std::vector<std::string> left_out;
};

// A configuration's `plugin` list made portable (rule above), in the text of
// a JSON5 file (everything else byte for byte) or in a parsed value.
Result<PortableConfig> portable_plugins_in_text(std::string text, const PluginPlace& place);
std::vector<std::string> portable_plugins(nlohmann::ordered_json& config, const PluginPlace& place);

// Coming in: the bundled plugin's bare name, alone or as [name, options],
// becomes `own_entry` (this machine's folder). Text that does not scan is
// given back unchanged.
std::string resolve_bundled_plugin_in_text(std::string text, const std::string& own_entry);
bool resolve_bundled_plugin(nlohmann::ordered_json& config, const std::string& own_entry);

}  // namespace corvina
