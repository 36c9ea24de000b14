// Skills on disk across every skill root (see skill_roots.h): the list with
// each skill's description and trigger, one skill's SKILL.md read and
// rewritten in place, and a skill removed from every root that has it.
// Every call reads the folders anew; nothing is cached.
#pragma once

#include "lib/dispatch.h"
#include "util/json.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace corvina::opencode {

struct LocalSkill {
    std::string name;
    std::string path;
    std::optional<std::string> description;
    std::optional<std::string> trigger;
    json to_json() const;
};

struct LocalSkillContent {
    std::string path;
    std::string content;
    json to_json() const;
};

// Sorted by name; the first copy of a name wins (earlier roots first).
Result<std::vector<LocalSkill>> list_local_skills(const std::string& project_dir);
Result<LocalSkillContent> read_local_skill(const std::string& project_dir, const std::string& name);
// The skill must exist; a final line feed is added when missing. A SKILL.md
// that is a symbolic link is refused and left as it is.
Result<ExecResult> write_local_skill(const std::string& project_dir, const std::string& name,
                                     const std::string& content);
// Removes every copy; a linked skill folder goes as the link, and what it
// points at stays.
Result<ExecResult> uninstall_skill(const std::string& project_dir, const std::string& name);

}  // namespace corvina::opencode
