// Workspace export and import, and shared bundles.
//
// Export (GET /workspace/:w/export?sensitive=exclude|include):
//   {schemaVersion 1, exportedAt, workspace {id, name}, opencode, tarnwell,
//    skills [{name, description, trigger, content}],
//    commands [{name, description, agent, model, subtask, template}],
//    files [{path, content}], withheld [{path, reason}], notCarried [{item, reason}]}
// "files" are the portable text files under .opencode/ (agents, modes,
// plugins, …), without skills/, commands/, the tarnwell.json settings, the
// shared inbox and outbox, node_modules, .git and lock files; at most 200
// files of 256 KB each. Every text that leaves (skill, command, file) passes
// the shared rule of util/secret_files.h: one it marks by path or content,
// or a file with other names (a hard link), is held back and listed in
// "withheld" under its path as written unless the request names it in an
// "include" query parameter (one per file). Nothing naming a folder of this
// machine goes either: the settings' authorizedRoots are left out, and the
// plugin lists are made portable by util/portable_plugins.h (the shipped
// scheduler plugin by its name; other local plugins listed in "notCarried",
// which is for this machine's eyes only). Secret values of the configuration
// (the objects and the text of .opencode/opencode.json(c), comments
// included) are sensitive: without a "sensitive" choice such an export is
// refused with 409 {code "workspace_export_requires_decision", details
// {warnings [{id, label, detail}]}}; "exclude" replaces each where it stands
// by "[REDACTED]", "include" keeps them.
//
// A published bundle is held to the same rule whoever built it: its secret
// files, skills and commands (but those the publish request lists in
// "includeFiles"), authorizedRoots, local plugin paths, "withheld" and
// "notCarried" are removed, and its configuration's secret values replaced
// unless the request says "sensitive": "include", before it is stored or
// sent to the share service; a single skill that holds a secret is refused.
//
// Import (POST /workspace/:w/import): {mode {opencode, tarnwell, skills,
// commands, files: "merge"|"replace"}, opencode?, tarnwell?, skills?,
// commands?, files?}. Everything is checked before the first write. "merge"
// merges objects and adds or overwrites skills, commands and files by name;
// "replace" replaces the configuration objects whole and removes the
// workspace's skills or commands that the import does not carry. Imported
// files must lie under .opencode/.
#pragma once

#include "common/json.h"
#include "common/result.h"
#include "tarnwell-server/server.h"
#include "tarnwell-server/skills.h"

#include <vector>

namespace tarnwell {

struct ImportPlan {
    std::optional<json> opencode;
    bool opencode_replace = false;
    std::optional<json> tarnwell;
    bool tarnwell_replace = false;
    std::vector<std::pair<std::string, std::string>> skills;  // name, SKILL.md
    bool skills_replace = false;
    std::vector<json> commands;
    bool commands_replace = false;
    std::vector<std::pair<fs::path, std::string>> files;
    // What the import would make OpenCode load or run, as the user is shown it.
    std::vector<std::string> runnable;
};

// Fails unless every item is among the texts the user agreed to (the
// payload's "trust" list): an import never brings something OpenCode would
// run without the user's word.
companion::Outcome<void> require_trust(const std::vector<std::string>& items, const json& payload);

// Checks an import payload; `replace` is the default mode of every section.
companion::Outcome<ImportPlan> plan_import(const Workspace& workspace, const json& payload, bool replace);
// Writes a checked plan; gives counts {opencode, tarnwell, skills, commands, files}.
companion::Outcome<json> apply_import(Services& services, const Workspace& workspace, const ImportPlan& plan);

}  // namespace tarnwell
