// Skills and slash commands on disk, in the folders OpenCode reads.
//
// Skills: a folder per skill holding SKILL.md.
//   project  <workspace>/.opencode/skills/<name>/SKILL.md
//   global   <OpenCode's global config folder>/skills/<name>/SKILL.md
// Names are kebab-case (a-z, 0-9, single "-" inside), which also keeps them
// from naming anything outside their folder.
//
// Commands: one Markdown file per command, a front-matter block (description,
// agent, model, subtask) then the prompt template.
//   workspace  <workspace>/.opencode/commands/<name>.md
//   global     <OpenCode's global config folder>/commands/<name>.md
// File names keep only ASCII letters, digits, "-" and "_" of the given name,
// after leading "/" are removed.
#pragma once

#include "common/json.h"
#include "common/result.h"
#include "tarnwell-server/config_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

struct SkillInfo {
    std::string name;
    ConfigScope scope = ConfigScope::project;
    fs::path file;  // SKILL.md
    std::string description;
    std::string trigger;
    uint64_t created_at = 0;
    uint64_t updated_at = 0;
};

// {name, description, path, scope, trigger, createdAt, updatedAt}
json skill_json(const SkillInfo& info, const fs::path& workspace);

Outcome<std::string> validate_skill_name(const std::string& name);
Outcome<fs::path> skills_root(ConfigScope scope, const fs::path& workspace);
std::vector<SkillInfo> list_skills(ConfigScope scope, const fs::path& workspace);
std::optional<SkillInfo> find_skill(ConfigScope scope, const fs::path& workspace, const std::string& name);
Outcome<SkillInfo> write_skill(ConfigScope scope, const fs::path& workspace, const std::string& name,
                               const std::string& content);

struct BundleFile {
    std::string path;  // relative to the skill folder
    std::string content;
};
// Checks every path before anything is written; with `replace` the old
// folder is swapped out only once the new one is complete.
Outcome<SkillInfo> write_skill_bundle(ConfigScope scope, const fs::path& workspace, const std::string& name,
                                      const std::vector<BundleFile>& files, bool replace);
Outcome<bool> delete_skill(ConfigScope scope, const fs::path& workspace, const std::string& name);

// Front-matter values of a Markdown text (between a first "---" line and the
// next), quotes around a value removed.
json front_matter(const std::string& text);

// Commands.
enum class CommandScope { workspace, global };
Outcome<CommandScope> parse_command_scope(const std::string& text);
std::optional<std::string> sanitize_command_name(const std::string& name);
Outcome<fs::path> commands_dir(CommandScope scope, const fs::path& workspace);
std::vector<json> list_commands(CommandScope scope, const fs::path& workspace);
// Validates and writes {name, template, description?, agent?, model?, subtask?}.
Outcome<json> write_command(CommandScope scope, const fs::path& workspace, const json& command);
Outcome<bool> delete_command(CommandScope scope, const fs::path& workspace, const std::string& name);

// "~/…" for files under the home folder, the full path otherwise;
// project files relative to the workspace.
std::string display_path(const fs::path& file, const fs::path& workspace);

}  // namespace tarnwell
