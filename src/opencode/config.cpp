/*
 * Finds, reads and writes the configuration file of a project or of the user. Reading and writing
 * both start at opencode_config_path, whose three-argument form first asks the two-argument one
 * for the preferred file and then may swap in the other name. Because that choice depends on which
 * files exist at the moment of the call, it is made anew each time. Reading reports an absent file
 * as a normal result, while writing creates the folder as needed and replaces the content in one
 * step.
 */
#include "opencode/config.h"

#include "opencode/files.h"
#include "util/env.h"
#include "util/fs.h"
#include "util/utf8.h"

#include <sys/stat.h>

#include <cstdlib>

namespace corvina::opencode {

namespace fs = std::filesystem;

json OpencodeConfigFile::to_json() const {
    json j = json::object();
    j["path"] = path;
    j["exists"] = exists;
    // Null means there was no file to read; an empty file gives "" instead.
    j["content"] = content ? json(*content) : json(nullptr);
    return j;
}

std::optional<fs::path> user_config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, so the search moves on to HOME.
    if (xdg && *xdg) return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config";
    return std::nullopt;
}

Result<fs::path> opencode_config_path(const std::string& scope, const std::string& project_dir, const std::optional<std::string>& file) {
    // The preferred path is resolved first, so a bad scope or folder is reported before a bad
    // `file`. A blank `file` means no choice and keeps the preferred path.
    auto preferred = opencode_config_path(scope, project_dir);
    if (!preferred || !file || trim(*file).empty()) return preferred;
    const std::string name = trim(*file);
    // Only the two exact names pass, so `file` cannot carry a path. With both files in /p,
    // "opencode.json" yields /p/opencode.json although the preferred one is /p/opencode.jsonc.
    if (trim(scope) != "project" || (name != "opencode.json" && name != "opencode.jsonc"))
        return err("file must be opencode.json or opencode.jsonc of the project");
    return preferred->parent_path() / name;
}

std::vector<std::string> project_config_names(const std::string& project_dir) {
    std::vector<std::string> names;
    auto project = folder_arg(project_dir);
    // An unusable project folder gives an empty list, not an error, so callers cannot tell it from
    // a project without configuration.
    if (!project) return names;
    for (const char* name : {"opencode.json", "opencode.jsonc"})
        if (something_at(fs::path(*project) / name)) names.push_back(name);
    return names;
}

Result<fs::path> opencode_config_path(const std::string& raw_scope, const std::string& project_dir) {
    std::string scope = trim(raw_scope);
    fs::path base;
    if (scope == "global") {
        auto dir = user_config_dir();
        if (!dir) return err("Unable to resolve config directory");
        base = *dir / "opencode";
    } else if (scope == "project") {
        auto project = folder_arg(project_dir);
        if (!project) return err(project.error());
        base = *project;
    } else {
        return err("scope must be 'project' or 'global'");
    }
    fs::path jsonc = base / "opencode.jsonc", plain = base / "opencode.json";
    // An existing file wins, so a folder holding only opencode.json keeps using it and no second
    // file appears beside it. The last return names a file that does not exist yet, for a write to
    // create.
    if (something_at(jsonc)) return jsonc;
    if (something_at(plain)) return plain;
    return jsonc;
}

Result<OpencodeConfigFile> read_opencode_config_file(const std::string& scope, const std::string& project_dir,
                                                     const std::optional<std::string>& choice) {
    auto path = opencode_config_path(scope, project_dir, choice);
    if (!path) return err(path.error());
    OpencodeConfigFile file;
    file.path = utf8_lossy(path->string());
    // Absence is a successful answer: the path is filled in, exists stays false and content stays
    // unset.
    if (!something_at(*path)) return file;
    auto bytes = read_file_if_exists(*path);
    if (!bytes) return err(bytes.error());
    // Something was there a moment ago, so getting no bytes now is an error rather than an absent
    // file.
    if (!*bytes) return err("Failed to read " + file.path + ": No such file or directory");
    if (!is_valid_utf8(**bytes)) return err("Failed to read " + file.path + ": stream did not contain valid UTF-8");
    file.exists = true;
    file.content = std::move(**bytes);
    return file;
}

Result<ExecResult> write_opencode_config_file(const std::string& scope, const std::string& project_dir,
                                              const std::string& content, const std::optional<std::string>& choice) {
    auto path = opencode_config_path(scope, project_dir, choice);
    if (!path) return err(path.error());
    fs::path dir = path->parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err("Failed to create config dir " + utf8_lossy(dir.string()) + ": " + ec.message());
    // Written through a link to the file it points at, keeping that file's
    // mode; atomically, so a failed write never leaves half a configuration.
    fs::path target = *path;
    // Replacing the link's own path would swap the link for a regular file, so the path is
    // resolved first. When it cannot be resolved, as with a dangling link, target stays the path
    // itself.
    if (fs::is_symlink(*path, ec)) {
        auto resolved = fs::canonical(*path, ec);
        if (!ec) target = resolved;
    }
    mode_t mode = 0644;
    struct stat st{};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. A file
    // that does not exist yet gets 0644.
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    auto written = write_file_atomic(target, content, mode);
    if (!written) {
        // Name the file the caller knows, with the system's cause.
        const std::string& cause = written.error();
        // Keeps only what follows the last ": ", so a text ending in ": Permission denied"
        // contributes "Permission denied"; without that separator the whole text is used.
        auto colon = cause.rfind(": ");
        return err("Failed to write " + utf8_lossy(path->string()) + ": " +
                   (colon == std::string::npos ? cause : cause.substr(colon + 2)));
    }
    ExecResult r;
    r.ok = true;
    r.status = 0;
    r.out = "Wrote " + utf8_lossy(path->string());
    return r;
}

}  // namespace corvina::opencode
