// Putting a new skill folder in place: from one SKILL.md text, from a bundle
// of files sent by the caller, or by copying a folder of this machine into
// the project. Installs go to the project's ".opencode/skills" (an older
// ".opencode/skill" is renamed to it first) or, with the scope "global", to
// the user's OpenCode skill folder (global_skills_dir).
//
// Safety: bundle paths stay below the skill folder and are all checked before
// anything is touched; a project skill folder that leads outside the project
// through a link is refused; a template or bundle is written into a staging
// folder beside its destination and exchanged with the old skill only once
// complete, so a failed reinstall keeps the old one; the skill file is always
// named "SKILL.md"; an import checks its source (a named folder that does not
// overlap the destination) before anything is removed, so an overwrite never
// deletes the source; links inside an imported folder are not copied, and a
// replaced destination that is a link goes as the link.
#pragma once

#include "lib/dispatch.h"
#include "util/json.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace corvina::opencode {

struct SkillBundleFile {
    std::string path;
    std::string content;
};

// The `files` argument: an array of objects {path, content} (unknown keys
// ignored) or of [path, content] pairs. The error is the decoding cause.
Result<std::vector<SkillBundleFile>> skill_bundle_files_from_json(const json& value);

// The bundle with normalised paths ("\" as "/", empty segments dropped, a
// top-level skill file named "SKILL.md"), or the first path's error: "skill
// file path is required", "skill file path must be relative", "skill file
// path traversal is not allowed" (a "." or ".." segment), "skill file path
// must not contain NUL characters", "skill file path segment is longer than
// 255 bytes: …", "skill file path is listed twice: {path}", then "skill
// bundle must include SKILL.md".
Result<std::vector<SkillBundleFile>> normalize_skill_bundle_files(const std::vector<SkillBundleFile>& files);

Result<ExecResult> install_skill_template(const std::string& project_dir, const std::string& name,
                                          const std::string& content, bool overwrite, const std::string& scope);
Result<ExecResult> install_skill_bundle(const std::string& project_dir, const std::string& name,
                                        const std::vector<SkillBundleFile>& files, bool overwrite,
                                        const std::string& scope);
Result<ExecResult> import_skill(const std::string& project_dir, const std::string& source_dir, bool overwrite);

}  // namespace corvina::opencode
