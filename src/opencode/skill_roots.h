// Where skills live. A skill is a folder named after the skill that holds a
// "SKILL.md", directly in a skill root or one level deeper in a grouping
// folder. The roots, in order: for the project folder and each parent up to
// the repository root (the folder holding ".git"), its ".opencode/skills"
// (else the older ".opencode/skill"), ".claude/skills" and ".agents/skills";
// then the user's OpenCode skill folder (global_skills_dir) and the home
// folder's ".claude/skills" and ".agents/skills". Each root appears once, at
// its first place.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::opencode {

// The trimmed name when it is kebab-case (a-z, 0-9 and single "-" between
// them); "skill name is required" or "skill name must be kebab-case".
Result<std::string> validate_skill_name(std::string_view name);

// "opencode/skills" in the user's configuration folder (XDG_CONFIG_HOME, else
// HOME/.config): where OpenCode itself looks for the user's skills.
std::optional<std::filesystem::path> global_skills_dir();

// The roots for a project folder (trimmed here); "projectDir is required".
Result<std::vector<std::filesystem::path>> skill_roots(const std::string& project_dir);

// root/name/SKILL.md, else the first root/group/name/SKILL.md of a grouping
// folder that is not a link; none when the root has no such skill.
std::optional<std::filesystem::path> find_skill_md(const std::filesystem::path& root, const std::string& name);

// The skill folders of that name in one root, in the order above.
std::vector<std::filesystem::path> skill_dirs_in_root(const std::filesystem::path& root, const std::string& name);

inline constexpr const char* kSkillFile = "SKILL.md";

}  // namespace corvina::opencode
