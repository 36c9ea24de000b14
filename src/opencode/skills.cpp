/*
 * Finds skill folders under a project's skill roots and lists, reads, rewrites or removes them.
 * Every operation rejects a blank project folder before it resolves the roots, and those that take
 * a name check it before a root is searched. Reading and writing share one lookup that stops at
 * the first root holding the skill, in line with the listing, where earlier roots win, while
 * removal goes on through all roots. Failed work comes back as an error, but writing or removing a
 * skill that is not there is a normal result with exit code 1.
 */
#include "opencode/skills.h"

#include "opencode/files.h"
#include "opencode/skill_roots.h"
#include "opencode/skill_text.h"
#include "opencode/text.h"
#include "util/fs.h"
#include "util/utf8.h"

#include <algorithm>
#include <set>

namespace corvina::opencode {

namespace fs = std::filesystem;

json LocalSkill::to_json() const {
    json j = json::object();
    j["name"] = name;
    j["path"] = path;
    // An absent description or trigger is written as null, so both keys are present in each
    // object.
    j["description"] = description ? json(*description) : json(nullptr);
    j["trigger"] = trigger ? json(*trigger) : json(nullptr);
    return j;
}

json LocalSkillContent::to_json() const {
    json j = json::object();
    j["path"] = path;
    j["content"] = content;
    return j;
}

namespace {

struct Found {
    std::string name;
    fs::path dir;
};

// The skill folders of one root in listing order: direct ones, and those of
// grouping folders (whose own listing failures add nothing).
Result<std::vector<Found>> skills_in_root(const fs::path& root) {
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return err("Failed to read " + path_text(root) + ": " + cause_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return err(cause_text(ec));
        if (!is_real_folder(*it)) continue;
        const fs::path& entry = it->path();
        if (is_plain_file(entry / kSkillFile)) {
            found.push_back({entry.filename().native(), entry});
            continue;
        }
        // A separate error code keeps a failure in this folder from ending the scan of the root;
        // it just ends the inner loop.
        std::error_code sub_ec;
        fs::directory_iterator sub(entry, sub_ec);
        for (; !sub_ec && sub != fs::directory_iterator(); sub.increment(sub_ec)) {
            if (is_real_folder(*sub) && is_plain_file(sub->path() / kSkillFile)) {
                found.push_back({sub->path().filename().native(), sub->path()});
            }
        }
    }
    return found;
}

// SKILL.md as UTF-8 text; none when it cannot be read as such.
std::optional<std::string> read_text(const fs::path& file, std::string* error = nullptr) {
    auto bytes = read_file_if_exists(file);
    std::string cause;
    if (!bytes) {
        cause = bytes.error().substr(bytes.error().rfind(": ") + 2);
    } else if (!*bytes) {
        cause = "No such file or directory";
    } else if (!is_valid_utf8(**bytes)) {
        cause = "stream did not contain valid UTF-8";
    } else {
        return std::move(**bytes);
    }
    if (error) *error = "Failed to read " + path_text(file) + ": " + cause;
    return std::nullopt;
}

struct Located {
    std::string name;
    std::optional<fs::path> file;
};

// Errors mean a bad argument or roots that could not be resolved. A valid name that no root has
// comes back with an empty file, so each caller can report "not found" in its own way.
Result<Located> locate(const std::string& project_dir, const std::string& raw_name) {
    if (trim_text(project_dir).empty()) return err("projectDir is required");
    auto name = validate_skill_name(raw_name);
    if (!name) return err(name.error());
    auto roots = skill_roots(project_dir);
    if (!roots) return err(roots.error());
    for (auto& root : *roots) {
        if (auto file = find_skill_md(root, *name)) return Located{*name, file};
    }
    return Located{*name, std::nullopt};
}

}  // namespace

Result<std::vector<LocalSkill>> list_local_skills(const std::string& project_dir) {
    if (trim_text(project_dir).empty()) return err("projectDir is required");
    auto roots = skill_roots(project_dir);
    if (!roots) return err(roots.error());
    std::vector<LocalSkill> skills;
    std::set<std::string> seen;
    for (auto& root : *roots) {
        auto found = skills_in_root(root);
        if (!found) return err(found.error());
        for (auto& f : *found) {
            // The UTF-8 test runs first, so a bad name never enters the set. Roots are walked in
            // order, so a later root's copy of a name is skipped here.
            if (!is_valid_utf8(f.name) || !seen.insert(f.name).second) continue;
            LocalSkill skill{f.name, path_text(f.dir), std::nullopt, std::nullopt};
            // A skill whose SKILL.md cannot be read stays in the list, with neither description
            // nor trigger.
            if (auto text = read_text(f.dir / kSkillFile)) {
                skill.description = extract_skill_description(*text);
                skill.trigger = extract_skill_trigger(*text);
            }
            skills.push_back(std::move(skill));
        }
    }
    // Names are unique by now, so the sort has no ties. The order is by bytes: "Zed" comes before
    // "alpha".
    std::sort(skills.begin(), skills.end(), [](const LocalSkill& a, const LocalSkill& b) { return a.name < b.name; });
    return skills;
}

Result<LocalSkillContent> read_local_skill(const std::string& project_dir, const std::string& name) {
    auto located = locate(project_dir, name);
    if (!located) return err(located.error());
    if (!located->file) return err("Skill not found");
    std::string error;
    auto text = read_text(*located->file, &error);
    if (!text) return err(error);
    return LocalSkillContent{path_text(*located->file), std::move(*text)};
}

Result<ExecResult> write_local_skill(const std::string& project_dir, const std::string& name,
                                     const std::string& content) {
    auto located = locate(project_dir, name);
    if (!located) return err(located.error());
    if (!located->file) return ExecResult{false, 1, "", "Skill not found"};
    std::string text = content;
    // Empty content becomes a single line feed; the empty test must come first because back() on
    // an empty string is undefined.
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    auto written = write_text_file(*located->file, text);
    if (!written) return err(written.error());
    return ExecResult{true, 0, "Saved skill " + located->name, ""};
}

Result<ExecResult> uninstall_skill(const std::string& project_dir, const std::string& raw_name) {
    if (trim_text(project_dir).empty()) return err("projectDir is required");
    auto name = validate_skill_name(raw_name);
    if (!name) return err(name.error());
    auto roots = skill_roots(project_dir);
    if (!roots) return err(roots.error());
    int removed = 0;
    // No stop at the first hit: a copy left in a later root would show up in the next listing. The
    // first failed removal ends the call, and copies removed before it stay removed.
    for (auto& root : *roots) {
        for (auto& dir : skill_dirs_in_root(root, *name)) {
            auto gone = remove_entry(dir);
            if (!gone) return err("Failed to remove " + path_text(dir) + ": " + gone.error());
            ++removed;
        }
    }
    if (removed == 0) return ExecResult{false, 1, "", "Skill not found in .opencode/skills or .claude/skills"};
    return ExecResult{true, 0, "Removed skill " + *name, ""};
}

}  // namespace corvina::opencode
