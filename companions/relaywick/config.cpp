/*
 * Resolves where the router's settings live, reads them into a JSON object, changes one key at a
 * time and writes the whole object back. A change goes through load_config, set_config_value and
 * save_config in that order, with the caller holding the object in between. Values are checked
 * before the object is touched, so a refused change leaves it as it was. The identity listing
 * tells whether secrets are present without giving them out.
 */
#include "relaywick/config.h"

#include "common/args.h"
#include "common/files.h"
#include "common/http.h"

#include <cstdlib>
#include <vector>

namespace relaywick {

namespace {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but blank counts as unset, so the next fallback applies. Other values
    // come back untrimmed.
    if (!v || companion::trim(v).empty()) return std::nullopt;
    return std::string(v);
}

fs::path xdg_dir(const char* variable, const char* fallback_under_home) {
    if (auto v = env_text(variable)) return fs::path(*v);
    if (auto home = env_text("HOME")) return fs::path(*home) / fallback_under_home;
    // Without HOME the result is relative to the working directory.
    return fs::path(fallback_under_home);
}

std::vector<std::string> split_key(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        // Empty parts are kept: "telegram.ops.token" gives three parts, and "telegram." gives
        // "telegram" and an empty one.
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::optional<bool> parse_bool(const std::string& text) {
    std::string t = companion::trim(text);
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off") return false;
    return std::nullopt;
}

bool valid_identity_id(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// Gives the first entry with this id, or appends an enabled one. The reference points into the
// config and can dangle once the list grows, so use it at once.
json& identity(json& config, const std::string& channel, const std::string& id) {
    json& list = config[channel];
    if (!list.is_array()) list = json::array();
    for (auto& item : list)
        if (companion::text_or(item, "id") == id) return item;
    list.push_back(json{{"id", id}, {"enabled", true}});
    return list.back();
}

Outcome<void> set_channel_value(json& config, const std::vector<std::string>& parts, const std::string& key,
                                const std::string& value) {
    const std::string& channel = parts[0];
    // Two parts address the default identity: "slack.botToken" changes "default", while
    // "slack.ops.botToken" changes "ops".
    std::string id = parts.size() == 3 ? parts[1] : "default";
    const std::string& field = parts.back();
    if (parts.size() == 3 && !valid_identity_id(id))
        return companion::fail("Invalid identity id in " + key + ": use letters, digits, '-' and '_'");
    // Token names are tied to their channel, so "telegram.botToken" matches neither test and ends
    // as an unknown key.
    bool telegram_field = channel == "telegram" && field == "token";
    bool slack_field = channel == "slack" && (field == "botToken" || field == "appToken");
    if (field == "enabled") {
        auto b = parse_bool(value);
        if (!b) return companion::fail("Invalid value for " + key + ": expected true or false");
        identity(config, channel, id)["enabled"] = *b;
        return {};
    }
    if (!telegram_field && !slack_field) return companion::fail("Unknown config key: " + key);
    if (companion::trim(value).empty()) return companion::fail("Invalid value for " + key + ": must not be blank");
    identity(config, channel, id)[field] = companion::trim(value);
    return {};
}

json& opencode_section(json& config) {
    json& section = config["opencode"];
    // Indexing a number or a string by key would throw, so anything but an object is replaced.
    if (!section.is_object()) section = json::object();
    return section;
}

}  // namespace

fs::path config_path() {
    if (auto explicit_path = env_text("RELAYWICK_CONFIG")) return fs::path(*explicit_path);
    return xdg_dir("XDG_CONFIG_HOME", ".config") / "relaywick" / "config.json";
}

fs::path runtime_path() { return xdg_dir("XDG_STATE_HOME", ".local/state") / "relaywick" / "runtime.json"; }

Outcome<json> load_config(const fs::path& path) {
    auto text = companion::read_file_if_exists(path);
    if (!text) return companion::fail(text.error());
    // The test above catches a failed read; this one catches a missing file, which counts as an
    // empty configuration.
    if (!*text) return json::object();
    auto parsed = companion::parse_json(**text);
    if (!parsed) return companion::fail("Failed to parse " + path.string() + ": " + parsed.error());
    if (!parsed->is_object()) return companion::fail("Failed to parse " + path.string() + ": not a JSON object");
    return *parsed;
}

Outcome<void> set_config_value(json& config, const std::string& key, const std::string& value) {
    auto parts = split_key(key);
    if (key == "healthPort") {
        auto port = companion::parse_port(value);
        // Binding to port 0 would let the system choose the port, so it is refused even when it
        // parses.
        if (!port || *port == 0) return companion::fail("Invalid value for healthPort: expected a port from 1 to 65535");
        config["healthPort"] = *port;
        return {};
    }
    if (key == "opencode.url") {
        auto url = companion::parse_url(value);
        if (!url) return companion::fail("Invalid value for opencode.url: " + url.error());
        // The parsed URL serves only as a check; what gets stored is the trimmed text.
        opencode_section(config)["url"] = companion::trim(value);
        return {};
    }
    if (key == "opencode.directory") {
        opencode_section(config)["directory"] = value;
        return {};
    }
    if ((parts.size() == 2 || parts.size() == 3) && (parts[0] == "telegram" || parts[0] == "slack"))
        return set_channel_value(config, parts, key, value);
    return companion::fail("Unknown config key: " + key);
}

// The folder is made first because the file can't be written into a missing one. A bare name such
// as "config.json" has no parent path and uses the working directory.
Outcome<void> save_config(const fs::path& path, const json& config) {
    // The configuration holds the channels' secrets: its folder is private.
    if (auto made = companion::ensure_private_dir(path.parent_path().empty() ? fs::path(".") : path.parent_path()); !made) return made;
    return companion::write_file_atomic(path, companion::pretty_json(config), 0600);
}

json public_identities(const json& config, const std::string& channel) {
    json out = json::array();
    auto it = config.find(channel);
    if (it == config.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        if (!item.is_object()) continue;
        // Slack needs both tokens, telegram one. Only the presence of the keys is tested, not
        // their values.
        bool configured = channel == "telegram" ? item.contains("token")
                                                : item.contains("botToken") && item.contains("appToken");
        // Entries written by hand may lack these fields: they then show as "default" and enabled.
        out.push_back(json{{"id", companion::text_or(item, "id", "default")},
                           {"enabled", companion::bool_or(item, "enabled", true)},
                           {"configured", configured}});
    }
    return out;
}

}  // namespace relaywick
