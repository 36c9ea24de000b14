#include "opencode/skill_install.h"

#include "opencode/files.h"
#include "opencode/skill_roots.h"
#include "opencode/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

Result<void> create_folder(const fs::path& dir, const char* prefix) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(prefix + path_text(dir) + ": " + cause_text(ec));
    return {};
}

// The project's skill folder (after moving an older ".opencode/skill" in
// place) or the user's global one; created when missing.
Result<fs::path> install_dir(const std::string& scope, const std::string& project_dir) {
    if (scope == "global") {
        auto global = global_skills_dir();
        if (!global) return err("Home directory not found");
        fs::path dir = *global;
        if (auto made = create_folder(dir, "Failed to create "); !made) return err(made.error());
        return dir;
    }
    auto checked = folder_arg(project_dir);
    if (!checked) return err(checked.error());
    const std::string& project = *checked;
    fs::path legacy = fs::path(project) / ".opencode" / "skill", dir = fs::path(project) / ".opencode" / "skills";
    if (is_folder(legacy) && !entry_exists(dir) && ::rename(legacy.c_str(), dir.c_str()) != 0) {
        return err("Failed to move " + path_text(legacy) + " -> " + path_text(dir) + ": " + std::strerror(errno));
    }
    if (auto made = create_folder(dir, "Failed to create "); !made) return err(made.error());
    return dir;
}

// Clears the way for a new skill folder. A filled optional is the install
// commands' answer for a skill that is already there.
Result<std::optional<ExecResult>> clear_destination(const fs::path& dest, bool overwrite, bool refuse_as_error) {
    if (!entry_exists(dest)) return std::optional<ExecResult>();
    std::string exists = "Skill already exists at " + path_text(dest);
    if (!overwrite) {
        if (refuse_as_error) return err(exists);
        return std::optional<ExecResult>(ExecResult{false, 1, "", exists});
    }
    auto removed = remove_entry(dest);
    if (!removed) return err("Failed to remove existing skill dir " + path_text(dest) + ": " + removed.error());
    return std::optional<ExecResult>();
}

// The cause of a write failure, without the "Failed to write {path}: " lead.
std::string write_cause(const std::string& error, const fs::path& path) {
    std::string lead = "Failed to write " + path_text(path) + ": ";
    return error.rfind(lead, 0) == 0 ? error.substr(lead.size()) : error;
}

bool is_drive(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'a' && segment[0] <= 'z') || (segment[0] >= 'A' && segment[0] <= 'Z'));
}

Result<std::string> normalize_bundle_path(const std::string& raw) {
    std::string p = trim_text(raw);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) return err("skill file path is required");
    if (p[0] == '/' || is_drive(std::string_view(p).substr(0, p.find('/')))) {
        return err("skill file path must be relative");
    }
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string segment = p.substr(start, end - start);
        if (segment == "..") return err("skill file path traversal is not allowed");
        if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
        start = end + 1;
    }
    if (segments.empty()) return err("skill file path is required");
    std::string joined;
    for (auto& s : segments) joined += (joined.empty() ? "" : "/") + s;
    if (segments.size() == 1 && equals_ignore_ascii_case(joined, kSkillFile)) joined = kSkillFile;
    return joined;
}

bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

Result<void> copy_dir_recursive(const fs::path& from, const fs::path& to) {
    if (!is_folder(from)) return err("Source is not a directory: " + path_text(from));
    if (auto made = create_folder(to, "Failed to create dir "); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return err("Failed to read dir " + path_text(from) + ": " + cause_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return err(cause_text(ec));
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec)) continue;
        fs::path source = it->path(), target = to / source.filename();
        if (it->is_directory(kind_ec)) {
            if (auto copied = copy_dir_recursive(source, target); !copied) return copied;
            continue;
        }
        std::error_code copy_ec;
        fs::copy_file(source, target, fs::copy_options::none, copy_ec);
        if (copy_ec) {
            return err("Failed to copy " + path_text(source) + " -> " + path_text(target) + ": " + cause_text(copy_ec));
        }
    }
    return {};
}

// The last name of the source folder, trailing separators ignored.
std::optional<std::string> import_name(const std::string& source) {
    std::string s = source;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    std::string name = fs::path(s).filename().native();
    if (name.empty() || name == "." || name == ".." || name == "/" || !is_valid_utf8(name)) return std::nullopt;
    return name;
}

}  // namespace

Result<std::vector<SkillBundleFile>> skill_bundle_files_from_json(const json& value) {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    std::vector<SkillBundleFile> files;
    for (auto& f : value) {
        const json* fields[2] = {};
        if (f.is_array()) {
            if (f.size() != 2) {
                return err("invalid length " + std::to_string(f.size()) +
                           (f.size() > 2 ? ", expected fewer elements in array"
                                         : ", expected struct SkillBundleFile with 2 elements"));
            }
            fields[0] = &f[0], fields[1] = &f[1];
        } else if (f.is_object()) {
            for (int i = 0; i < 2; ++i) {
                auto it = f.find(i == 0 ? "path" : "content");
                if (it == f.end()) return err(std::string("missing field `") + (i == 0 ? "path" : "content") + "`");
                fields[i] = &*it;
            }
        } else {
            return err(invalid_type(f, "struct SkillBundleFile"));
        }
        for (auto* v : fields) {
            if (!v->is_string()) return err(invalid_type(*v, "a string"));
        }
        files.push_back({fields[0]->get<std::string>(), fields[1]->get<std::string>()});
    }
    return files;
}

Result<std::vector<SkillBundleFile>> normalize_skill_bundle_files(const std::vector<SkillBundleFile>& files) {
    std::vector<SkillBundleFile> out;
    std::set<std::string> seen;
    for (auto& f : files) {
        auto path = normalize_bundle_path(f.path);
        if (!path) return err(path.error());
        if (!seen.insert(*path).second) return err("skill file path is listed twice: " + *path);
        out.push_back({*path, f.content});
    }
    if (!seen.count(kSkillFile)) return err("skill bundle must include SKILL.md");
    return out;
}

Result<ExecResult> install_skill_template(const std::string& project_dir, const std::string& raw_name,
                                          const std::string& content, bool overwrite, const std::string& scope) {
    auto name = validate_skill_name(raw_name);
    if (!name) return err(name.error());
    auto dir = install_dir(scope, project_dir);
    if (!dir) return err(dir.error());
    fs::path dest = *dir / *name;
    auto cleared = clear_destination(dest, overwrite, false);
    if (!cleared) return err(cleared.error());
    if (*cleared) return **cleared;
    if (auto made = create_folder(dest, "Failed to create "); !made) return err(made.error());
    fs::path file = dest / kSkillFile;
    if (auto written = write_text_file(file, content); !written) {
        return err("Failed to write SKILL.md: " + write_cause(written.error(), file));
    }
    return ExecResult{true, 0, "Installed skill to " + path_text(dest), ""};
}

Result<ExecResult> install_skill_bundle(const std::string& project_dir, const std::string& raw_name,
                                        const std::vector<SkillBundleFile>& raw_files, bool overwrite,
                                        const std::string& scope) {
    auto name = validate_skill_name(raw_name);
    if (!name) return err(name.error());
    if (raw_files.empty()) return err("skill files are required");
    // Every path is checked before anything is created or moved.
    auto files = normalize_skill_bundle_files(raw_files);
    if (!files) return err(files.error());
    auto dir = install_dir(scope, project_dir);
    if (!dir) return err(dir.error());
    fs::path dest = *dir / *name;
    auto cleared = clear_destination(dest, overwrite, false);
    if (!cleared) return err(cleared.error());
    if (*cleared) return **cleared;
    if (auto made = create_folder(dest, "Failed to create "); !made) return err(made.error());
    for (auto& f : *files) {
        fs::path target = dest / f.path;
        if (auto made = create_folder(target.parent_path(), "Failed to create "); !made) return err(made.error());
        if (auto written = write_text_file(target, f.content); !written) return err(written.error());
    }
    return ExecResult{true, 0, "Installed skill bundle to " + path_text(dest), ""};
}

Result<ExecResult> import_skill(const std::string& project_dir, const std::string& source_dir, bool overwrite) {
    auto checked_project = folder_arg(project_dir);
    if (!checked_project) return err(checked_project.error());
    auto checked_source = folder_arg(source_dir, "sourceDir");
    if (!checked_source) return err(checked_source.error());
    const std::string &project = *checked_project, &source = *checked_source;
    auto name = import_name(source);
    if (!name) return err("Failed to infer skill name from directory");
    fs::path dest = fs::path(project) / ".opencode" / "skills" / *name;
    // The source is checked before the destination is touched.
    if (!is_folder(source)) return err("Source is not a directory: " + source);
    std::error_code ec;
    fs::path real_source = fs::canonical(source, ec);
    if (ec) return err("Failed to read dir " + source + ": " + cause_text(ec));
    // The destination's own name is not followed: a link there is replaced,
    // never what it points at.
    fs::path real_dest = fs::weakly_canonical(dest.parent_path(), ec) / dest.filename();
    if (ec) real_dest = dest.lexically_normal();
    if (within(real_source, real_dest) || within(real_dest, real_source)) {
        return err("Cannot import " + source + " into " + path_text(dest) + ": the folders overlap");
    }
    auto cleared = clear_destination(dest, overwrite, true);
    if (!cleared) return err(cleared.error());
    if (auto copied = copy_dir_recursive(source, dest); !copied) return err(copied.error());
    return ExecResult{true, 0, "Imported skill to " + path_text(dest), ""};
}

}  // namespace corvina::opencode
