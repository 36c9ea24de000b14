// What an import must ask the user about, judged on what OpenCode will do
// with the folder afterwards compared with before: the configuration files it
// reads there (opencode.json and opencode.jsonc at the top and in .opencode/,
// merged in its order) and the code files of the plugin and custom tool
// folders. One rule for every import road: the core's archive import (an
// empty folder before), the Tarnwell server's bundle and workspace imports
// (the workspace as it stands before).
//
// Everything is judged on the configuration as OpenCode resolves it: every
// {env:…} replaced in the raw text first (unset is empty), then every
// {file:…}, then the text parsed. A text that says something else once
// replaced than as written is itself asked about.
//
// Asked about (one line each, the text the user agrees to):
// - every MCP server, language server or formatter that is new or differs in
//   anything OpenCode hands to it (command, environment, working folder,
//   address, headers, switched on, …): its command or address and what changed;
// - every plugin entry that is new, every provider that is new or changed (the
//   module it loads, the address its requests go to), the shell, where
//   sessions are shared to, and instruction files or addresses that are new;
// - every {file:…} and {env:…} reference OpenCode would replace that is new
//   where it stands: the file as OpenCode resolves it (a leading ~/ is the
//   home folder, a relative path is taken from the configuration file's own
//   folder, {env:…} inside it is replaced first; line comments are skipped,
//   as OpenCode does) or the variable, and where the value goes;
// - every plugin or tool file that is new or changed, and configuration that
//   cannot be read while it differs from before;
// - every command (in the configuration or a command file), agent, mode or
//   skill text that is new or changed and runs a shell line (!`…`) or
//   includes a file (@path), and an agent or mode file that sets its own
//   permissions;
// - every other setting that is new, changed or removed, at any depth, with
//   its resolved value, unless it is one of the few inert settings named in
//   one list in config_consent.cpp.
// Pure apart from read_folder_config (the file system); any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvina::workspace {

// One configuration file of a folder: `rel` is opencode.json,
// opencode.jsonc, .opencode/opencode.json or .opencode/opencode.jsonc;
// `readable` false when it exists but cannot be read as text.
struct ConfigDocument {
    std::string rel;
    std::string text;
    bool readable = true;
};

// What OpenCode reads from one folder.
struct FolderConfig {
    std::vector<ConfigDocument> documents;
    std::map<std::string, std::string> code_files;  // relative path -> content
    // Command, agent, mode and skill Markdown texts under .opencode/ (relative path -> content).
    std::map<std::string, std::string> text_files;
    std::vector<std::string> unreadable_folders;    // plugin or tool folders that cannot be listed
};

// How OpenCode resolves references in this folder: the home folder and the
// environment it runs with, and the plugin entries of the application itself
// (never asked about).
struct ReferenceContext {
    std::filesystem::path folder;
    std::string home;
    std::function<std::optional<std::string>(const std::string&)> env;
    std::vector<std::string> own_plugins;
};

// The context of this process (HOME and its environment), which the engine
// inherits.
ReferenceContext process_reference_context(const std::filesystem::path& folder, std::vector<std::string> own_plugins = {});

// The folder as OpenCode reads it (links to nothing are nothing, as for OpenCode).
FolderConfig read_folder_config(const std::filesystem::path& folder);

// What the change from `before` to `after` brings that the user must agree to,
// in a stable order without repeats.
std::vector<std::string> consent_items(const FolderConfig& before, const FolderConfig& after, const ReferenceContext& context);

// A {file:…} or {env:…} reference OpenCode replaces in a configuration text.
struct ConfigReference {
    enum class Kind { file, env } kind = Kind::file;
    std::string written;   // as it stands, "{file:~/.ssh/id_rsa}"
    std::string target;    // the file as OpenCode resolves it, or the variable's name
    std::string location;  // the member holding it ("mcp.x.headers.Authorization"), else "line N"
};

// The references of one configuration text whose own folder is `base_dir`.
std::vector<ConfigReference> config_references(const std::string& text, const std::filesystem::path& base_dir,
                                               const ReferenceContext& context);

// Why OpenCode's dependency installer reads the file at `rel` (a path in
// normal spelling relative to the workspace), or none. Such files are never
// imported: .opencode/.npmrc (where packages come from), .opencode/package.json
// and its lock files (what is installed, from which address) and anything in
// a node_modules folder (code found by module resolution).
std::optional<std::string> installer_file_reason(const std::string& rel);

}  // namespace corvina::workspace
