/*
 * Searches for an OpenCode executable in stages and keeps a readable trail of the search.
 * resolve_opencode_binary drives it: each stage returns a path or nothing, the first path ends the
 * search, and the notes gathered so far move on into the next stage. The result therefore carries
 * the misses before a hit as well as the hit. When no stage succeeds, those notes become the body
 * of opencode_not_found_message.
 */
#include "engine/resolve.h"

#include "engine/constants.h"
#include "util/child_env.h"
#include "util/env.h"

#include <cstdlib>

namespace corvina::engine {

namespace fs = std::filesystem;

// Picks the wording of a note after the executable check has failed. The error_code overload
// reports a failed lookup as false instead of throwing, so a dangling link or an unreadable parent
// folder reads as missing.
static bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::optional<std::string> opencode_bin_override(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    std::string t = trim(*raw);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string> user_opencode_bin_path() {
    const char* v = std::getenv("OPENCODE_BIN_PATH");
    if (!v) return std::nullopt;
    // Copied because a later change to the environment may invalidate getenv's pointer. A variable
    // set to nothing gives an empty string here, which opencode_bin_override turns into none.
    return std::string(v);
}

// An unusable override does not end the search: it leaves a note and no path, and the caller goes
// on to the next stage. An absent or blank one leaves no note.
FoundProgram opencode_bin_from_env(const std::optional<std::string>& value) {
    FoundProgram found;
    auto path = opencode_bin_override(value);
    if (!path) return found;
    if (is_executable_file(*path)) {
        found.notes.push_back("Using OPENCODE_BIN_PATH: " + *path);
        found.path = fs::path(*path);
    } else if (something_at(*path)) {
        found.notes.push_back("OPENCODE_BIN_PATH set but not executable: " + *path);
    } else {
        found.notes.push_back("OPENCODE_BIN_PATH set but missing: " + *path);
    }
    return found;
}

FoundProgram find_sidecar_opencode(bool enabled, const std::optional<fs::path>& resource_dir,
                                   const std::optional<fs::path>& exe_dir) {
    FoundProgram found;
    if (!enabled) return found;
    std::vector<fs::path> candidates;
    // A folder that is not given adds neither a candidate nor a note: with both there are four
    // candidates, with neither only the development one.
    if (exe_dir) candidates.push_back(*exe_dir / "opencode");
    if (resource_dir) {
        candidates.push_back(*resource_dir / "sidecars" / "opencode");
        candidates.push_back(*resource_dir / "opencode");
    }
    candidates.push_back(fs::path(kDevSidecarsDir) / "opencode");
    for (auto& c : candidates) {
        if (is_executable_file(c)) {
            found.notes.push_back("Using bundled sidecar: " + c.string());
            found.path = c;
            return found;
        }
        found.notes.push_back((something_at(c) ? "Sidecar not executable: " : "Sidecar missing: ") + c.string());
    }
    return found;
}

std::optional<fs::path> find_in_path_dirs(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    for (auto& dir : split_path_list(path)) {
        fs::path candidate = fs::path(dir) / name;
        // Entries that fail are skipped silently, so the whole of PATH costs the caller one note.
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<fs::path> opencode_install_candidates() {
    std::vector<fs::path> out;
    if (auto home = home_dir()) {
        out.push_back(*home / ".opencode" / "bin" / "opencode");
        for (auto& dir : user_tool_dirs(*home)) out.push_back(dir / "opencode");
    }
    out.push_back("/usr/local/bin/opencode");
    return out;
}

OpencodeBinaryResolution find_opencode_on_path(std::vector<std::string> notes) {
    OpencodeBinaryResolution r;
    r.notes = std::move(notes);
    if (auto found = find_in_path_dirs("opencode")) {
        r.notes.push_back("Found in PATH: " + found->string());
        r.path = *found;
        // Set for a PATH hit alone: /usr/local/bin/opencode counts as in_path when PATH lists that
        // folder, but not when it is found through the install candidates below.
        r.in_path = true;
        return r;
    }
    r.notes.push_back("Not found on PATH");
    for (auto& c : opencode_install_candidates()) {
        if (is_executable_file(c)) {
            r.notes.push_back("Found at " + c.string());
            r.path = c;
            return r;
        }
        r.notes.push_back((something_at(c) ? "Not executable: " : "Missing: ") + c.string());
    }
    return r;
}

OpencodeBinaryResolution resolve_opencode_binary(const std::optional<std::string>& bin_path_value, bool prefer_sidecar,
                                                 const std::optional<fs::path>& resource_dir,
                                                 const std::optional<fs::path>& exe_dir) {
    auto from_env = opencode_bin_from_env(bin_path_value);
    if (from_env.path) return {from_env.path, false, std::move(from_env.notes)};
    auto notes = std::move(from_env.notes);
    if (prefer_sidecar) {
        auto sidecar = find_sidecar_opencode(true, resource_dir, exe_dir);
        // Merged before the path is tested, so sidecar misses stay ahead of the PATH notes.
        notes.insert(notes.end(), sidecar.notes.begin(), sidecar.notes.end());
        if (sidecar.path) return {sidecar.path, false, std::move(notes)};
    }
    return find_opencode_on_path(std::move(notes));
}

bool paths_equal(const std::optional<fs::path>& a, const fs::path& b) {
    // Compares text, not files: "/a//b" equals "/a/b", but "/a/./b" or a symlink to the same file
    // does not.
    return a && a->compare(b) == 0;
}

std::string opencode_not_found_message(const std::vector<std::string>& notes) {
    // The registry package is pinned and integrity-checked; no script from
    // the network is piped into a shell.
    std::string msg = "OpenCode CLI not found.\n\nInstall with:\n- npm install -g ";
    msg += std::string(kOpencodePackage) + "@" + pinned_opencode_version() + "\n\nNotes:\n";
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i) msg += '\n';
        msg += notes[i];
    }
    return msg;
}

}  // namespace corvina::engine
