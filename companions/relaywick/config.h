// The router's configuration file and its runtime note.
//
// Config file: $RELAYWICK_CONFIG, else $XDG_CONFIG_HOME/relaywick/config.json,
// else $HOME/.config/relaywick/config.json. A JSON object, written whole and
// atomically with mode 0600 (it holds channel tokens):
//   {"healthPort": 3005,
//    "opencode": {"url": "...", "directory": "..."},
//    "telegram": [{"id": "default", "token": "...", "enabled": true}],
//    "slack": [{"id": "default", "botToken": "...", "appToken": "...", "enabled": true}]}
//
// Keys accepted by `config set` (anything else is refused, nothing written):
//   healthPort                      a port 1..65535
//   opencode.url                    an http(s) URL
//   opencode.directory              any text
//   telegram[.<id>].token|enabled   the identity "default" unless <id> is given
//   slack[.<id>].botToken|appToken|enabled
// "enabled" takes true/false/1/0/yes/no/on/off.
//
// Runtime note: $XDG_STATE_HOME/relaywick/runtime.json (else
// $HOME/.local/state/...), written by a serving router and removed when it
// ends, so `status` can tell which OpenCode a running router serves.
#pragma once

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace relaywick {

using companion::json;
using companion::Outcome;
namespace fs = std::filesystem;

inline constexpr int default_health_port = 3005;

fs::path config_path();
fs::path runtime_path();

// The configuration, {} when the file does not exist; an error when it
// exists but cannot be read or is not a JSON object.
Outcome<json> load_config(const fs::path& path);

// Applies one `config set`; the error names the key or the value.
Outcome<void> set_config_value(json& config, const std::string& key, const std::string& value);

Outcome<void> save_config(const fs::path& path, const json& config);

// A channel's identities as shown by `status` (no secrets).
json public_identities(const json& config, const std::string& channel);

}  // namespace relaywick
