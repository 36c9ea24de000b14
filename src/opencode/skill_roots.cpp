/*
 * Answers where skills may live and which folders hold a skill of a given name. skill_roots builds
 * the ordered list of existing roots; find_skill_md and skill_dirs_in_root then search one root at
 * a time, sharing for_each_group for the deeper level. Nothing is cached, so each call reads the
 * disk again.
 */
#include "opencode/skill_roots.h"

#include "opencode/config.h"
#include "opencode/files.h"
#include "opencode/text.h"
#include "util/env.h"

#include <algorithm>

namespace corvina::opencode {

namespace fs = std::filesystem;

Result<std::string> validate_skill_name(std::string_view raw) {
    std::string name = trim_text(raw);
    if (name.empty()) return err("skill name is required");
    // front and back need a character, which the empty check above ensures. "my-skill2" passes;
    // "-a", "a--b" and "My-skill" do not.
    bool ok = name.front() != '-' && name.back() != '-' && name.find("--") == std::string::npos;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) ok = false;
    }
    if (!ok) return err("skill name must be kebab-case");
    return name;
}

std::optional<fs::path> global_skills_dir() {
    auto dir = user_config_dir();
    if (!dir) return std::nullopt;
    return *dir / "opencode" / "skills";
}

Result<std::vector<fs::path>> skill_roots(const std::string& raw_project) {
    auto checked = folder_arg(raw_project);
    if (!checked) return err(checked.error());
    const std::string& project = *checked;
    std::vector<fs::path> roots;
    auto add = [&](const fs::path& p) {
        if (!is_folder(p)) return;
        // Paths are compared as spelled, so one folder reached through two spellings counts twice.
        if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& r) { return r.native() == p.native(); })) {
            roots.push_back(p);
        }
    };
    fs::path dir = project;
    for (;;) {
        // The choice is made at each level: where both folders exist, the older one is ignored.
        fs::path current = is_folder(dir / ".opencode" / "skills") ? dir / ".opencode" / "skills"
                                                                    : dir / ".opencode" / "skill";
        add(current);
        add(dir / ".claude" / "skills");
        add(dir / ".agents" / "skills");
        // Tested after the adds, so the repository root's own skill folders are included.
        if (entry_exists(dir / ".git")) break;
        fs::path parent = dir.parent_path();
        // Without a ".git" the walk ends at the file system root, whose parent is itself, or when
        // a relative path runs out.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    if (auto dir = global_skills_dir()) add(*dir);
    if (auto home = home_dir()) {
        // A walk that passed through the home folder has already added these, and `add` then keeps
        // the earlier place.
        add(*home / ".claude" / "skills");
        add(*home / ".agents" / "skills");
    }
    return roots;
}

namespace {

// Grouping folders of a root: its entries that are folders and not links.
template <class Visit>
void for_each_group(const fs::path& root, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that cannot be opened counts as having no groups.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        // `visit` returns false to end the walk early.
        if (is_real_folder(*it) && !visit(it->path())) return;
    }
}

}  // namespace

// A skill directly in the root wins over grouped ones. Among groups the directory listing order
// decides, and that order is not sorted.
std::optional<fs::path> find_skill_md(const fs::path& root, const std::string& name) {
    if (is_plain_file(root / name / kSkillFile)) return root / name / kSkillFile;
    std::optional<fs::path> found;
    for_each_group(root, [&](const fs::path& group) {
        if (is_plain_file(group / name / kSkillFile)) found = group / name / kSkillFile;
        return !found;
    });
    return found;
}

std::vector<fs::path> skill_dirs_in_root(const fs::path& root, const std::string& name) {
    std::vector<fs::path> dirs;
    if (is_plain_file(root / name / kSkillFile)) dirs.push_back(root / name);
    // Returning true visits every group, where find_skill_md stops at its first match.
    for_each_group(root, [&](const fs::path& group) {
        if (is_plain_file(group / name / kSkillFile)) dirs.push_back(group / name);
        return true;
    });
    return dirs;
}

}  // namespace corvina::opencode
