// The records exchanged with the orchestrator daemon: its state file, the
// answers of its HTTP API and the auth file the core leaves for it.
//
// Readers check a record strictly (required keys, JSON types, integer ranges,
// no key twice) and give it back normalised: every key of the record in its
// order, absent values as null, unknown keys dropped. Writers keep that order.
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace corvina::orchestrator {

inline constexpr const char* kStateFileName = "tarnwell-orchestrator-state.json";
inline constexpr const char* kAuthFileName = "tarnwell-orchestrator-auth.json";

// Parses text as JSON, refusing a key that occurs twice in one object.
// Errors start "Failed to read JSON: ".
Result<json> parse_json_strict(const std::string& text);

Result<json> read_workspace(const json& v);          // OrchestratorWorkspace
Result<json> read_process_state(const json& v);      // daemon / opencode sections
Result<json> read_state_file(const json& v);         // OrchestratorStateFile
Result<json> read_health(const json& v);             // OrchestratorHealth
Result<json> read_workspace_list(const json& v);     // OrchestratorWorkspaceList (absent keys stay absent)
Result<json> read_auth_file(const json& v);          // OrchestratorAuthFile

// The state file of the data folder, or none when missing or unreadable.
std::optional<json> read_orchestrator_state(const std::string& data_dir);

// OrchestratorAuthFile from its text, or none.
std::optional<json> parse_orchestrator_auth_file(const std::string& text);

// Writes the auth file whole and privately (0600 in a 0700 folder).
Result<void> write_orchestrator_auth(const std::string& data_dir, const std::optional<std::string>& username,
                                     const std::optional<std::string>& password, const std::string& project_dir);

Result<json> parse_orchestrator_workspace_response(const std::string& body);
Result<bool> parse_orchestrator_dispose_response(const std::string& body);

}  // namespace corvina::orchestrator
