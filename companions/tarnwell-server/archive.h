// Workspace export and import, and shared bundles.
//
// Export (GET /workspace/:w/export?sensitive=exclude|include):
//   {schemaVersion 1, exportedAt, workspace {id, name}, opencode, tarnwell,
//    (opencode: the project's opencode.json and opencode.jsonc merged as OpenCode merges them)
//    skills [{name, description, trigger, content}],
//    commands [{name, description, agent, model, subtask, template}],
//    files [{path, content}], withheld [{path, reason}], notCarried [{item, reason, token?}],
//    redacted [{item, reason, token}], includedValues [{item, token}]}
// "files" are the project's top configuration files under their own names
// ("opencode.json", "opencode.jsonc", their text as written), then the
// portable text files under .opencode/ (agents, modes,
// plugins, …), without skills/, commands/, the tarnwell.json settings, the
// shared inbox and outbox, node_modules, .git and lock files; at most 200
// files of 256 KB each. Every text that leaves (skill, command, file) passes
// the shared rule of util/secret_files.h: one it marks by path or content,
// or a file with other names (a hard link), is held back and listed in
// "withheld" under its path as written unless the request names it in an
// "include" query parameter (one per file). Nothing naming a folder of this
// machine goes either: the settings' authorizedRoots are left out, the
// plugin lists are made portable by util/portable_plugins.h (the shipped
// scheduler plugin by its name; other local plugins listed in "notCarried",
// which is for this machine's eyes only), and every other absolute path the
// configuration names is replaced by "[LOCAL-PATH]" and listed there too. Secret values of the configuration
// (the objects and the text of the top files and of .opencode/opencode.json(c),
// comments included; with the top files carried, the opencode object's are
// told by the files alone) are sensitive: without a "sensitive" choice such an export is
// refused with 409 {code "workspace_export_requires_decision", details
// {warnings [{id, label, detail}]}}; "exclude" replaces each where it stands
// by "[REDACTED]", "include" keeps them.
//
// Single values: with "exclude", each secret value replaced is listed in
// "redacted" under where it stands (never with the value), and each replaced
// path of this machine carries a "token" in "notCarried". An "includeValue"
// query parameter (one per value) naming such a token keeps that value as
// written, listed in "includedValues" instead. A token is a digest of the
// value keyed by a secret of this process: a value that changed since it was
// shown, or a new one, answers to no token the user was given.
//
// A published bundle is held to the same rule whoever built it: its secret
// files, skills and commands (but those the publish request lists in
// "includeFiles"), authorizedRoots, local plugin and other paths, "withheld" and
// "notCarried" are removed, and its configuration's secret values replaced
// (but the paths and values whose tokens the request lists in
// "includeValues") unless the request says "sensitive": "include", before it is stored or
// sent to the share service; a single skill that holds a secret is refused.
// A workspace profile carries its configuration as the opencode object only
// (applying it merges that object): the top files stay out of it.
//
// Import (POST /workspace/:w/import): {mode {opencode, tarnwell, skills,
// commands, files: "merge"|"replace"}, opencode?, tarnwell?, skills?,
// commands?, files?, trust?, check?}. Everything is checked before the first
// write. "merge" merges objects and adds or overwrites skills, commands and
// files by name; "replace" replaces the configuration objects whole and
// removes the workspace's skills or commands that the import does not carry.
// Imported files must be a top configuration file (opencode.json,
// opencode.jsonc: restored as carried, and the opencode object, their merged
// view, is then not merged in) or lie under .opencode/; files OpenCode's dependency
// installer reads (.opencode/.npmrc, .opencode/package.json and its lock
// files, anything in node_modules) are never written and are listed in the
// answer's "skipped" [{path, reason}]. What the import would make OpenCode
// run, read or send (workspace/config_consent.h, the workspace before against
// the workspace after) must each be named in "trust", or the import is
// refused with 409 {code "import_requires_consent", details {items, skipped}}
// and nothing is written. With "check": true nothing is written either and
// the answer is {ok, check {consent, skipped}}.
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
    struct File {
        fs::path target;
        std::string rel;  // as carried: opencode.json, opencode.jsonc or below .opencode/
        std::string content;
    };
    std::vector<File> files;
    json skipped = json::array();  // [{path, reason}] never written
    // The project configuration file and its text once the opencode object is merged.
    std::optional<std::pair<fs::path, std::string>> opencode_file;
    // What the import would make OpenCode run, read or send, as the user is shown it.
    std::vector<std::string> consent;
};

// The consent items of `plan` the payload's "trust" list does not name: an
// import never brings what OpenCode would run, read or send without the
// user's word.
std::vector<std::string> unagreed(const ImportPlan& plan, const json& payload);
// Refuses the import with 409 import_requires_consent, naming what is missing.
void reply_consent_needed(Call& call, const ImportPlan& plan, const std::vector<std::string>& missing);

// Checks an import payload; `replace` is the default mode of every section.
companion::Outcome<ImportPlan> plan_import(const Workspace& workspace, const json& payload, bool replace);
// Writes a checked plan; gives counts {opencode, tarnwell, skills, commands, files}.
companion::Outcome<json> apply_import(Services& services, const Workspace& workspace, const ImportPlan& plan);

}  // namespace tarnwell
