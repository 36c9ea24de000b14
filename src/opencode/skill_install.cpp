/*
 * Puts skill folders on disk in three ways that share one set of helpers. Template and bundle
 * installs validate the name, let install_dir choose and prepare the parent folder, then give
 * install_staged a callback that writes the files. An import takes its name from the source
 * folder, checks for overlap, clears the destination and copies the tree straight into it. The
 * file system is the only state kept between calls, so the order of checks before changes matters.
 * Failures come back as a Result error, but a template or bundle install refused over an existing
 * skill comes back as an ExecResult starting with false and 1.
 */
#include "opencode/skill_install.h"

#include "opencode/files.h"
#include "opencode/skill_roots.h"
#include "opencode/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <set>

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

// A folder that is already there is no error, so callers need not test for it first. The path is
// appended directly to `prefix`, which therefore has to end in a space.
Result<void> create_folder(const fs::path& dir, const char* prefix) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err(prefix + path_text(dir) + ": " + cause_text(ec));
    return {};
}

// True when `inner` is `outer` or lies below it (compared as given).
bool within(const fs::path& inner, const fs::path& outer) {
    // Walks both paths name by name instead of comparing text, so "/a/bc" is not taken to lie in
    // "/a/b". If `inner` runs out first, as with "/a" against "/a/b", it is the parent and the
    // answer is false.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// The project's skill folder (after moving an older ".opencode/skill" in
// place) or the user's global one; created when missing.
Result<fs::path> install_dir(const std::string& scope, const std::string& project_dir) {
    // Only the exact text "global" selects the user's folder; every other scope value means the
    // project.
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
    // The older folder moves only when nothing stands at the new place. If both exist, the older
    // one stays where it is and installs go to the new one.
    if (is_folder(legacy) && !entry_exists(dir) && ::rename(legacy.c_str(), dir.c_str()) != 0) {
        return err("Failed to move " + path_text(legacy) + " -> " + path_text(dir) + ": " + std::strerror(errno));
    }
    if (auto made = create_folder(dir, "Failed to create "); !made) return err(made.error());
    // A linked skill folder would put installs, and the removals of an
    // overwrite, somewhere else.
    std::error_code ec;
    // canonical needs existing paths, so this check has to follow create_folder. Both sides are
    // resolved because a project that is itself reached through a link must still compare as the
    // parent of its own skill folder.
    fs::path real_project = fs::canonical(project, ec);
    fs::path real_dir = ec ? fs::path() : fs::canonical(dir, ec);
    if (ec || !within(real_dir, real_project)) {
        return err("The skill folder " + path_text(dir) + " leads outside the project " + project);
    }
    return dir;
}

// Clears the way for a new skill folder. A filled optional is the install
// commands' answer for a skill that is already there.
Result<std::optional<ExecResult>> clear_destination(const fs::path& dest, bool overwrite, bool refuse_as_error) {
    if (!entry_exists(dest)) return std::optional<ExecResult>();
    std::string exists = "Skill already exists at " + path_text(dest);
    if (!overwrite) {
        // `refuse_as_error` chooses how the refusal travels: as a Result error, or as a filled
        // optional that the caller passes on as its answer.
        if (refuse_as_error) return err(exists);
        return std::optional<ExecResult>(ExecResult{false, 1, "", exists});
    }
    auto removed = remove_entry(dest);
    if (!removed) return err("Failed to remove existing skill dir " + path_text(dest) + ": " + removed.error());
    return std::optional<ExecResult>();
}

// Fills a new skill folder beside `dest` with `fill` and puts it in place only
// once it is complete, in one exchange with whatever `dest` was (a folder, or
// a link, which goes as the link); then the old one is removed. A failure
// leaves `dest` as it was. Errors name `dest`, not the staging folder.
Result<void> install_staged(const fs::path& dest, const std::function<Result<void>(const fs::path&)>& fill) {
    const fs::path parent = dest.parent_path();
    // Staging beside `dest` keeps both on the same file system, which rename needs. For a skill
    // "foo" the folder is ".foo.new-" plus six characters that mkdtemp writes over the X's in
    // `pattern`, so `staging` may only be taken from it afterwards.
    std::string pattern = path_text(parent / ("." + dest.filename().native() + ".new-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return err("Failed to create " + path_text(dest) + ": " + std::strerror(errno));
    const fs::path staging = pattern;
    auto named = [&](std::string text) {
        const std::string from = path_text(staging), to = path_text(dest);
        // The search resumes behind the inserted text, so a destination path that happened to
        // contain the staging path could not be replaced again without end.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    auto discard = [&](const std::string& error) -> Result<void> {
        (void)remove_entry(staging);
        return err(named(error));
    };
    std::error_code ec;
    // mkdtemp creates the folder for its owner alone (0700). This opens it to 0755, since the same
    // folder later becomes the installed skill.
    fs::permissions(staging, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec, ec);
    if (auto filled = fill(staging); !filled) return discard(filled.error());
    if (!entry_exists(dest)) {
        if (::rename(staging.c_str(), dest.c_str()) != 0) return discard("Failed to create " + path_text(dest) + ": " + std::strerror(errno));
        return {};
    }
    // After a successful exchange the staging path holds the previous skill, so that is the path
    // to remove. Only the fallback below uses another name.
    fs::path old = staging;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) != 0) {
        // These two codes are taken to mean that the exchange is not supported here; any other
        // failure ends the install with `dest` unchanged.
        if (errno != EINVAL && errno != ENOSYS) {
            return discard("Failed to replace existing skill dir " + path_text(dest) + ": " + std::strerror(errno));
        }
        // A file system without exchange: the old one steps aside first and
        // comes back when the new one cannot take its place.
        old = fs::path(path_text(staging) + ".old");
        if (::rename(dest.c_str(), old.c_str()) != 0) {
            return discard("Failed to replace existing skill dir " + path_text(dest) + ": " + std::strerror(errno));
        }
        if (::rename(staging.c_str(), dest.c_str()) != 0) {
            // The cause is saved first because the rename that restores the old skill can
            // overwrite errno.
            std::string cause = std::strerror(errno);
            (void)::rename(old.c_str(), dest.c_str());
            return discard("Failed to replace existing skill dir " + path_text(dest) + ": " + cause);
        }
    }
    // The old skill now sits at `old`.
    if (auto removed = remove_entry(old); !removed) {
        // This error is returned although the new skill is already in place. It bypasses `named`
        // on purpose of the text: the path shown has to be the leftover folder, not `dest`.
        return err("Installed the new skill, but failed to remove the old one at " + path_text(old) + ": " + removed.error());
    }
    return {};
}

// The cause of a write failure, without the "Failed to write {path}: " lead.
std::string write_cause(const std::string& error, const fs::path& path) {
    // Lets install_skill_template report "Failed to write SKILL.md: cause" without a second lead
    // or the staging path. The lead is removed only at the very start of the text and only for
    // this same path; other errors pass through whole.
    std::string lead = "Failed to write " + path_text(path) + ": ";
    return error.rfind(lead, 0) == 0 ? error.substr(lead.size()) : error;
}

// The longest file name the file systems in use take.
constexpr size_t kMaxSegment = 255;

// True for "C:" and also for "C:notes", since only the first two characters count; "ab:" is false.
bool is_drive(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'a' && segment[0] <= 'z') || (segment[0] >= 'A' && segment[0] <= 'Z'));
}

// Turns a caller's path into a relative one with "/" between its names, or reports the first rule
// it breaks. " docs\\a.md " with two backslashes becomes "docs//a.md", splits into "docs", "" and
// "a.md", and comes out as "docs/a.md".
Result<std::string> normalize_bundle_path(const std::string& raw) {
    std::string p = trim_text(raw);
    // This has to come before the checks below, or "..\x" would pass as one ordinary name.
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) return err("skill file path is required");
    if (p[0] == '/' || is_drive(std::string_view(p).substr(0, p.find('/')))) {
        return err("skill file path must be relative");
    }
    std::vector<std::string> segments;
    size_t start = 0;
    // With `<=`, a trailing "/" gives one last empty segment, which is dropped. For "a/" the
    // starts are 0 and 2, then 3 ends the loop.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string segment = p.substr(start, end - start);
        if (segment == ".." || segment == ".") return err("skill file path traversal is not allowed");
        if (segment.find('\0') != std::string::npos) return err("skill file path must not contain NUL characters");
        // The limit counts bytes, not characters, and the message quotes just the first 40 of
        // them.
        if (segment.size() > kMaxSegment) return err("skill file path segment is longer than 255 bytes: " + segment.substr(0, 40) + "...");
        if (!segment.empty()) segments.push_back(std::move(segment));
        start = end + 1;
    }
    if (segments.empty()) return err("skill file path is required");
    std::string joined;
    for (auto& s : segments) joined += (joined.empty() ? "" : "/") + s;
    // Only a top-level file is renamed: "skill.md" becomes "SKILL.md", while "docs/skill.md" keeps
    // its spelling.
    if (segments.size() == 1 && equals_ignore_ascii_case(joined, kSkillFile)) joined = kSkillFile;
    return joined;
}

// Copies depth first, creating each target folder before its entries, and stops at the first
// failure.
Result<void> copy_dir_recursive(const fs::path& from, const fs::path& to) {
    if (!is_folder(from)) return err("Source is not a directory: " + path_text(from));
    if (auto made = create_folder(to, "Failed to create dir "); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return err("Failed to read dir " + path_text(from) + ": " + cause_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return err(cause_text(ec));
        std::error_code kind_ec;
        // This test has to come before is_directory, which follows links: a link to a folder would
        // otherwise be entered, and one pointing to a parent could recurse without end.
        if (it->is_symlink(kind_ec)) continue;
        fs::path source = it->path(), target = to / source.filename();
        if (it->is_directory(kind_ec)) {
            if (auto copied = copy_dir_recursive(source, target); !copied) return copied;
            continue;
        }
        std::error_code copy_ec;
        // With copy_options::none an existing target is an error, so nothing is overwritten;
        // import_skill clears the destination beforehand.
        fs::copy_file(source, target, fs::copy_options::none, copy_ec);
        if (copy_ec) {
            return err("Failed to copy " + path_text(source) + " -> " + path_text(target) + ": " + cause_text(copy_ec));
        }
    }
    return {};
}

// The last name of the source folder, trailing separators ignored.
std::optional<std::string> import_name(const std::string& source) {
    // "/src/foo//" gives "foo". The loop keeps at least one character, so "/" stays as it is and
    // ends up without a usable name. Unlike the names of the other installs, this one need not be
    // kebab-case.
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
        // Both accepted shapes are reduced to two pointers into `value`, path first, so one type
        // check below serves them both.
        const json* fields[2] = {};
        if (f.is_array()) {
            if (f.size() != 2) {
                // Three elements give "invalid length 3, expected fewer elements in array"; one
                // element gives the other ending.
                return err("invalid length " + std::to_string(f.size()) +
                           (f.size() > 2 ? ", expected fewer elements in array"
                                         : ", expected struct SkillBundleFile with 2 elements"));
            }
            fields[0] = &f[0], fields[1] = &f[1];
        } else if (f.is_object()) {
            // Missing fields are reported before wrong types: an object with a numeric path and no
            // content fails for the missing content.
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

// Duplicates are found after normalising, so "a//b" and "a/b" clash, as do "skill.md" and
// "SKILL.md". The last check can look for the exact name because the top-level spelling has
// already been settled.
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
    // A validated name has no "/" or ".", so `dest` is a direct child of the skill folder.
    fs::path dest = *dir / *name;
    // install_dir has already run here, so even a refusal may have created the skill folder or
    // moved the older one.
    if (entry_exists(dest) && !overwrite) return ExecResult{false, 1, "", "Skill already exists at " + path_text(dest)};
    auto installed = install_staged(dest, [&](const fs::path& folder) -> Result<void> {
        fs::path file = folder / kSkillFile;
        if (auto written = write_text_file(file, content); !written) {
            return err("Failed to write SKILL.md: " + write_cause(written.error(), file));
        }
        return {};
    });
    if (!installed) return err(installed.error());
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
    if (entry_exists(dest) && !overwrite) return ExecResult{false, 1, "", "Skill already exists at " + path_text(dest)};
    auto installed = install_staged(dest, [&](const fs::path& folder) -> Result<void> {
        for (auto& f : *files) {
            fs::path target = folder / f.path;
            // Paths such as "docs/a.md" need their parent first. A bundle listing both "a" and
            // then "a/b" passes the duplicate check but fails here, as "a" is already a file, and
            // the staging folder is discarded.
            if (auto made = create_folder(target.parent_path(), "Failed to create "); !made) return made;
            if (auto written = write_text_file(target, f.content); !written) return written;
        }
        return {};
    });
    if (!installed) return err(installed.error());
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
    // Links are resolved so that two spellings of one folder compare as equal in the overlap test.
    fs::path real_source = fs::canonical(source, ec);
    if (ec) return err("Failed to read dir " + source + ": " + cause_text(ec));
    // The destination's own name is not followed: a link there is replaced,
    // never what it points at.
    fs::path real_dest = fs::weakly_canonical(dest.parent_path(), ec) / dest.filename();
    if (ec) real_dest = dest.lexically_normal();
    // Both directions matter. A source inside the destination would be deleted by an overwrite,
    // and a destination inside the source would be copied into itself: importing the project's own
    // ".opencode/skills" would aim at ".opencode/skills/skills" and is refused.
    if (within(real_source, real_dest) || within(real_dest, real_source)) {
        return err("Cannot import " + source + " into " + path_text(dest) + ": the folders overlap");
    }
    // With `true` an existing skill is refused as an error, so the optional never comes back
    // filled and only the error needs a test.
    auto cleared = clear_destination(dest, overwrite, true);
    if (!cleared) return err(cleared.error());
    if (auto copied = copy_dir_recursive(source, dest); !copied) return err(copied.error());
    return ExecResult{true, 0, "Imported skill to " + path_text(dest), ""};
}

}  // namespace corvina::opencode
