/*
 * Packs a local workspace's configuration into a zip archive, and unpacks such an archive into an
 * empty folder as a new workspace. Export collects candidate files, edits the settings texts in
 * memory, settles the question of secret values and only then opens the output. Edited texts are
 * keyed by file index, so the collected list must not change between the editing pass and the
 * writing pass. Import creates its files and folders through an ImportTrail, which deletes them
 * again unless keep() is reached, and that happens only after the workspace state was saved.
 */
#include "workspace/archive.h"

#include "util/env.h"
#include "util/fs.h"
#include "util/portable_plugins.h"
#include "util/secret_files.h"
#include "util/zip.h"
#include "workspace/config_consent.h"
#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"
#include "workspace/list_commands.h"
#include "workspace/runnable.h"
#include "workspace/tarnwell_config.h"
#include "workspace/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 256 * 1024;

// Reads errno, so it has to be called before anything else can change that value.
std::string sys_error() { return std::strerror(errno); }

// Owns one descriptor and closes it at the end of the scope. A negative value means nothing is
// owned, so the result of a failed open can be wrapped first and tested through get() afterwards.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor cannot close a number that the system may have given to
    // another file since.
    int release() { return std::exchange(m_fd, -1); }
    // Closes now so that a failed close is seen.
    bool close() { return ::close(release()) == 0; }

private:
    int m_fd;
};

// A single write may take fewer bytes than offered, so the loop moves on by what was taken. A call
// interrupted by a signal is simply repeated.
Result<void> write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return err(sys_error());
        p += w;
        n -= static_cast<size_t>(w);
    }
    return {};
}

// The shared inbox and outbox of the workspace's settings folder.
bool is_user_files_folder(std::string_view rel) {
    return rel == ".opencode/tarnwell/inbox" || rel == ".opencode/tarnwell/outbox";
}

// Whether a file's content holds a private key block or a token shape, read
// in chunks that overlap by more than the longest shape.
Result<bool> holds_secret_content(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err("Failed to read " + path.string() + ": " + sys_error());
    constexpr size_t kOverlap = 512;
    std::string window;
    std::vector<char> buf(kChunk);
    for (;;) {
        ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err("Failed to read " + path.string() + ": " + sys_error());
        if (n == 0) return false;
        window.append(buf.data(), static_cast<size_t>(n));
        if (secret_content_reason(window)) return true;
        // The last 512 bytes stay in front of the next chunk, so a token with 40 bytes before a
        // read boundary and 60 after it is still seen whole. The window therefore never grows
        // beyond 512 + 262144 bytes, whatever the file's size.
        if (window.size() > kOverlap) window.erase(0, window.size() - kOverlap);
    }
}

// Depth first, each folder's entries in the order the file system lists
// them, a subfolder's contents right after the subfolder; links not followed.
Result<void> walk(const fs::path& dir, const std::string& rel, ExportFiles& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return err("IO error for operation on " + dir.string() + ": " + sys_error());
    // The names are gathered and the folder is closed before any subfolder is entered, so a deep
    // tree does not hold one open descriptor per level.
    std::vector<std::pair<std::string, unsigned char>> entries;
    // readdir gives null both at the end and on failure, and only errno tells the two apart. It is
    // cleared before the loop and saved before closedir can overwrite it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") entries.emplace_back(e->d_name, e->d_type);
    }
    int read_error = errno;
    ::closedir(d);
    if (read_error) return err("IO error for operation on " + dir.string() + ": " + std::strerror(read_error));
    for (auto& [name, type] : entries) {
        fs::path child = dir / name;
        // Some file systems do not report a type, so lstat supplies it. Whatever is neither a
        // folder nor a regular file becomes DT_LNK here, which no branch below handles, so it is
        // passed over.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(child.c_str(), &st) != 0) return err("IO error for operation on " + child.string() + ": " + sys_error());
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        std::string child_rel = rel + "/" + name;
        // Installed packages are rebuilt from the configuration, not carried;
        // the files the user handed to the chat or got from it are no
        // configuration.
        if (type == DT_DIR && (name == "node_modules" || is_user_files_folder(child_rel))) continue;
        // A repository's folder holds its remotes' logins and history, whatever its depth or spelling.
        if (type == DT_DIR && folded_for_match(name) == ".git") continue;
        if (type == DT_DIR) {
            if (auto walked = walk(child, child_rel, out); !walked) return walked;
        } else if (type == DT_REG) {
            std::string entry = to_valid_utf8(child_rel);
            // A file with other names may be a secret file under one of them.
            struct stat st {};
            // A link count above 1 says that the inode has another name somewhere, but not which
            // one, so such a file is set aside whatever this name looks like.
            bool linked = ::lstat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
            if (linked || secret_path_reason(entry)) {
                if (std::find(out.excluded.begin(), out.excluded.end(), entry) == out.excluded.end()) {
                    out.excluded.push_back(entry);
                }
            } else {
                out.files.push_back({child, entry});
            }
        }
    }
    return {};
}

// OpenCode reads both files at the top of a workspace and merges them, so
// both travel, each under its own name.
constexpr const char* kRootConfigNames[] = {"opencode.json", "opencode.jsonc"};

// Compares the whole name, so "sub/opencode.json" does not match. Import uses the same test to
// pick the top-level entries it accepts.
bool is_root_config_entry(std::string_view entry) { return entry == "opencode.json" || entry == "opencode.jsonc"; }

// The configuration files of an export that may carry secret values, and the
// name their values are reported under.
std::optional<std::string> settings_label(std::string_view entry) {
    // A label moves a file from one treatment to another: collect_export_files does not scan its
    // content for secrets, and export_workspace_config edits its text in memory instead. A name
    // added here must be one whose text the editing steps can handle.
    if (is_root_config_entry(entry) || entry == ".opencode/opencode.json" || entry == ".opencode/opencode.jsonc") return "opencode";
    if (entry == ".opencode/tarnwell.json") return "tarnwell";
    return std::nullopt;
}

// The settings file without the folders of this machine it names: its
// authorised roots are stored empty (an import makes the target folder the
// only one); text that does not scan is left to the strict reader of import.
std::string without_local_roots(std::string text) {
    // Only the bytes of the value are replaced, so the surrounding layout stays:
    // {"authorizedRoots": ["/home/w"], "version": 1} becomes {"authorizedRoots": [], "version":
    // 1}.
    auto scanned = scan_jsonc(text);
    if (!scanned || scanned->kind != JsoncValue::Kind::object) return text;
    const JsoncItem* roots = scanned->find_last("authorizedRoots");
    if (!roots) return text;
    return splice(text, roots->value.begin, roots->value.end, "[]");
}

bool path_missing(const fs::path& path) {
    struct stat st {};
    // Only ENOENT counts as missing; a lookup that fails for another reason reads as present.
    // Because lstat does not follow links, a dangling link is present too.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// What one import created: the target folder with the ancestors it lacked,
// the folders and files below it. Unless kept, all of it goes again when the
// import ends, so a refused import leaves the target as it found it: files
// first, then the folders, deepest first; a folder that meanwhile holds
// something of someone else's stays.
class ImportTrail {
public:
    ImportTrail() = default;
    ImportTrail(const ImportTrail&) = delete;
    ImportTrail& operator=(const ImportTrail&) = delete;
    ~ImportTrail() {
        if (m_kept) return;
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) ::unlink(it->c_str());
        // rmdir refuses a folder that is not empty, which is what spares foreign content. Going
        // backwards reaches children before their parents, since make_folders notes parents first.
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) ::rmdir(it->c_str());
    }

    // Creates `dir` with its missing ancestors ("Failed to create {dir}: {cause}").
    Result<void> make_folders(const fs::path& dir) {
        std::vector<fs::path> missing;
        for (fs::path p = dir; !p.empty() && path_missing(p); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            // EEXIST means someone else made the folder after the check above. It is accepted but
            // not noted, so the trail will not remove a folder it did not create.
            if (::mkdir(it->c_str(), 0777) == 0) m_folders.push_back(*it);
            else if (errno != EEXIST) return err("Failed to create " + dir.string() + ": " + sys_error());
        }
        // stat follows links, so a link to a folder is accepted as `dir`, while a plain file in
        // that place is reported as ENOTDIR.
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return err("Failed to create " + dir.string() + ": " + sys_error());
        if (!S_ISDIR(st.st_mode)) return err("Failed to create " + dir.string() + ": " + std::strerror(ENOTDIR));
        return {};
    }

    // Notes a file about to be written, when nothing is there yet.
    void file(const fs::path& path) {
        // This has to run before the file is opened for writing, because afterwards the path
        // exists and would not be noted. A path that comes up a second time is not added again for
        // the same reason.
        if (path_missing(path)) m_files.push_back(path);
    }

    void keep() { m_kept = true; }

private:
    std::vector<fs::path> m_folders;
    std::vector<fs::path> m_files;
    bool m_kept = false;
};

// Splits at both kinds of slash and keeps empty parts: "a//b\c" gives "a", "", "b", "c", and "a/"
// gives "a", "". The result holds at least one part, even for an empty name, so callers may use
// front().
std::vector<std::string> split_entry_name(std::string_view name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    parts.push_back(std::move(part));
    return parts;
}

// Streams one entry to `out`, replacing any file there; a link is never
// followed.
Result<void> extract_entry(zip::ZipEntryReader& entry, const fs::path& out, uint64_t& total, const ImportLimits& limits) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. O_TRUNC lets a
    // repeated entry name replace the earlier content.
    Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return err("Failed to write " + out.string() + ": " + sys_error());
    std::vector<char> buf(kChunk);
    for (;;) {
        auto n = entry.read(buf.data(), buf.size());
        if (!n) return err("Failed to read archive entry: " + n.error());
        if (*n == 0) break;
        // `total` runs across all extracted entries and counts bytes actually produced. The check
        // comes before the write, so the chunk that crosses the limit never reaches the disk: with
        // a limit of 500000, a first chunk of 262144 passes and a second one, making 524288, is
        // refused.
        total += *n;
        if (total > limits.max_total_bytes) {
            return err("Failed to read archive entry: archive expands beyond " + std::to_string(limits.max_total_bytes) + " bytes");
        }
        if (auto written = write_all(fd.get(), buf.data(), *n); !written) {
            return err("Failed to write " + out.string() + ": " + written.error());
        }
    }
    // Some write errors surface only at close, and the destructor would swallow them.
    if (!fd.close()) return err("Failed to write " + out.string() + ": " + sys_error());
    return {};
}

// Settles the imported settings file; returns the requested name and preset.
Result<std::pair<std::optional<std::string>, std::string>> settle_settings(const std::string& target,
                                                                          const std::optional<std::string>& name,
                                                                          ImportTrail& trail) {
    // The caller's name wins over the one in the imported record. If both are blank the result
    // stays empty, and import_workspace_name later falls back to the folder's name.
    std::optional<std::string> requested = keep_non_blank(name);
    std::string preset = "starter";
    const fs::path path = workspace_config_path(target);
    auto text = read_file_if_exists(path);
    if (!text) return err(text.error());
    std::optional<WorkspaceTarnwellConfig> record;
    // Invalid UTF-8 and text that does not parse are not errors here; both leave `record` empty
    // and lead to the default record below.
    if (*text && is_valid_utf8(**text)) {
        if (auto parsed = parse_workspace_tarnwell_config(**text)) record = std::move(*parsed);
    }
    if (record) {
        // The roots are replaced, not merged, so folders listed in the archive gain no access on
        // this machine.
        record->authorized_roots = {target};
        if (record->workspace) {
            if (!requested) requested = keep_non_blank(record->workspace->name);
            if (record->workspace->preset && !is_blank(*record->workspace->preset)) preset = *record->workspace->preset;
        }
    } else {
        // Missing, or not a valid record: the target gets the default record.
        record = default_workspace_config(target, "starter", now_epoch_ms());
    }
    // If the archive brought no settings file, the save below creates one, and the trail must know
    // of it to remove it after a later failure.
    trail.file(path);
    if (auto saved = save_workspace_config(target, *record); !saved) return err(saved.error());
    return std::make_pair(requested, preset);
}

// The configuration files an import wrote, with the shipped scheduler
// plugin's name turned into this machine's folder (its file URL).
Result<void> resolve_bundled_plugin_files(const std::string& target, const std::vector<std::string>& own) {
    // Without an entry for this machine there is nothing to put in place of the plugin's name, so
    // the files stay as they were imported.
    if (own.empty()) return {};
    for (const char* rel : {"opencode.json", "opencode.jsonc", ".opencode/opencode.json", ".opencode/opencode.jsonc"}) {
        const fs::path path = fs::path(target) / rel;
        struct stat st {};
        // Missing files are skipped, and so are links, since lstat looks at the name itself and
        // not at what it points to.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto text = read_file_if_exists(path);
        if (!text) return err(text.error());
        if (!*text) continue;
        std::string resolved = resolve_bundled_plugin_in_text(**text, own.front());
        // A text that needs no change is not written again.
        if (resolved == **text) continue;
        if (auto written = write_file_atomic(path, resolved, 0644); !written) return err("Failed to write " + path.string() + ": " + written.error());
    }
    return {};
}

}  // namespace

json to_json(const WorkspaceExportResult& r) {
    // `excluded` is present even when empty, while the last three lists appear only when they hold
    // something, so a consumer has to treat a missing key as an empty list.
    json j = json::object();
    j["outputPath"] = r.output_path;
    j["included"] = r.included;
    j["excluded"] = r.excluded;
    if (!r.not_carried.empty()) j["notCarried"] = r.not_carried;
    if (!r.local_paths.empty()) j["localPaths"] = r.local_paths;
    if (!r.redacted.empty()) j["redacted"] = r.redacted;
    return j;
}

bool is_credentials_file(std::string_view name) { return is_secret_file_name(name); }

bool is_excluded_export_path(const fs::path& path) {
    std::string last = path.filename().native();
    return is_valid_utf8(last) && is_credentials_file(last);
}

// Refuses names that could point outside the folder they are joined to, and names with control
// characters. "/x", "\x", "C:x" and "a/../b" are refused; "a..b" passes, because ".." counts only
// as a whole part. Import gives up the entire archive when this returns true.
bool is_unsafe_entry_name(std::string_view name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    auto parts = split_entry_name(name);
    const std::string& first = parts.front();
    if (first.size() >= 2 && std::isalpha(static_cast<unsigned char>(first[0])) && first[1] == ':') return true;
    for (auto& part : parts) {
        if (part == "..") return true;
    }
    return false;
}

// Blank text counts as absent, but text that is kept is returned untrimmed;
// import_workspace_config trims the final name itself.
std::optional<std::string> keep_non_blank(const std::optional<std::string>& text) {
    if (!text || is_blank(*text)) return std::nullopt;
    return text;
}

std::string import_workspace_name(const std::optional<std::string>& requested, const std::string& target) {
    return requested ? *requested : workspace_folder_name(target);
}

Result<ExportFiles> collect_export_files(const fs::path& root, const std::vector<std::string>& include) {
    ExportFiles out;
    struct stat st {};
    for (const char* name : kRootConfigNames) {
        const fs::path config = root / name;
        // stat follows a link, so a configuration file that is a symbolic link to a regular file
        // is taken with its target's content. The lstat below looks at the name itself, to find
        // regular files with more than one hard link.
        if (::stat(config.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        struct stat own {};
        bool linked = ::lstat(config.c_str(), &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink > 1;
        if (linked) out.excluded.push_back(name);
        else out.files.push_back({config, name});
    }
    const fs::path opencode = root / ".opencode";
    if (::stat(opencode.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (auto walked = walk(opencode, ".opencode", out); !walked) return err(walked.error());
    }
    // The configuration files' secret values are the sensitive decision's;
    // every other file holding a key or a token stays out.
    std::vector<ExportFile> kept;
    // A file that cannot be read ends the export, so no unlabelled file found by the walk is
    // packed unchecked.
    for (auto& file : out.files) {
        if (!settings_label(file.entry)) {
            auto secret = holds_secret_content(file.path);
            if (!secret) return err(secret.error());
            if (*secret) {
                out.excluded.push_back(file.entry);
                continue;
            }
        }
        kept.push_back(std::move(file));
    }
    out.files = std::move(kept);
    // What the user included one by one goes after all.
    std::vector<std::string> excluded;
    // `include` is matched only against entries that were set aside, so a value that names
    // anything else has no effect. Matching files go to the end of the list without another
    // content scan, though labelled ones still pass through the edits in export_workspace_config.
    for (auto& entry : out.excluded) {
        if (std::find(include.begin(), include.end(), entry) == include.end()) {
            excluded.push_back(std::move(entry));
        } else {
            out.files.push_back({root / entry, entry});
        }
    }
    out.excluded = std::move(excluded);
    return out;
}

Result<WorkspaceExportResult> export_workspace_config(App& app, const std::string& workspace_id, const std::string& output_path,
                                                      const std::optional<std::string>& sensitive, const std::vector<std::string>& include) {
    const std::string id = trim_ws(workspace_id);
    if (id.empty()) return err("workspaceId is required");
    // There are three states: absent means undecided, and the export is refused if secrets turn
    // up; "exclude" stores the text that the secret check hands back; "include" skips that check.
    if (sensitive && *sensitive != "exclude" && *sensitive != "include") return err("sensitive must be exclude or include");
    auto output = absolute_path_arg(output_path, "outputPath");
    if (!output) return err(output.error());
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    const WorkspaceInfo* w = find_workspace(*loaded, id);
    if (!w) return err("Unknown workspaceId");
    if (w->is_remote()) return err("Workspace export is only supported for local workspaces");
    const fs::path root = w->path;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return err("Workspace path not found: " + w->path);
    const fs::path out_path = *output;
    if (out_path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(out_path.parent_path(), ec);
        if (ec) return err("Failed to create export folder " + out_path.parent_path().string() + ": " + ec.message());
    }
    auto collected = collect_export_files(root, include);
    if (!collected) return err(collected.error());
    if (collected->files.empty()) return err("No workspace config files found to export");

    // Secret values in the configuration files go only where the user chose
    // to include them; undecided, an export holding any is refused before
    // anything is written.
    // The settings file never carries this machine's folders, nor do the
    // plugin lists.
    std::map<size_t, std::string> redacted;  // file index -> the text stored instead
    std::vector<std::string> secrets;
    std::vector<std::string> not_carried;
    std::vector<std::string> local_paths;
    std::set<std::string> entries;
    // Lets the plugin step ask whether a path named in a plugin list is itself part of this
    // export.
    for (const auto& file : collected->files) entries.insert(file.entry);
    const auto own = own_plugin_entries(app);
    for (size_t i = 0; i < collected->files.size(); ++i) {
        const auto& file = collected->files[i];
        auto label = settings_label(file.entry);
        if (!label) continue;
        auto text = read_file_if_exists(file.path);
        if (!text) return err(text.error());
        if (!*text) continue;
        // Each step below works on the text the previous one left: roots, plugin lists, local
        // paths, then secrets. The secret check thus sees what would really be stored. The file on
        // disk is not modified.
        std::string stored = *label == "tarnwell" ? without_local_roots(**text) : **text;
        if (*label == "opencode" && is_valid_utf8(stored)) {
            PluginPlace place{root, is_root_config_entry(file.entry) ? "" : ".opencode", own,
                              [&entries](const std::string& rel) { return entries.count(rel) > 0; }};
            // Text that is no JSON5 cannot be edited; the check below refuses to leave its values unchecked.
            if (auto portable = portable_plugins_in_text(stored, place)) {
                stored = std::move(portable->text);
                not_carried.insert(not_carried.end(), portable->left_out.begin(), portable->left_out.end());
            }
        }
        // Paths of this machine never travel: each is listed and replaced.
        if (is_valid_utf8(stored)) {
            if (auto paths = local_paths_in_text(stored, *label, true)) {
                for (const auto& found : paths->found) local_paths.push_back(found.path + " " + found.key);
                stored = std::move(paths->text);
            }
        }
        // An empty optional compares unequal to "include", so undecided exports are checked too.
        // Once inside, has_value() is true only for "exclude".
        if (sensitive != "include") {
            auto checked = secret_values_in_text(stored, *label, sensitive.has_value());
            if (!checked) return err("Cannot check " + file.entry + " for sensitive configuration: " + checked.error());
            for (auto& found : checked->found) secrets.push_back(std::move(found.path));
            stored = std::move(checked->text);
        }
        // Only changed texts are held in memory; files without an entry in this map are streamed
        // from disk in the second pass.
        if (stored != **text) redacted[i] = std::move(stored);
    }
    // Returning here, before create() truncates the output, leaves an earlier export at the same
    // path as it was. The message joins the paths with commas, as in "a, b".
    if (!sensitive && !secrets.empty()) {
        std::string list;
        for (const auto& path : secrets) list += (list.empty() ? "" : ", ") + path;
        return err(std::string(kSensitiveDecisionNeeded) + list);
    }

    auto created = zip::ZipWriter::create(out_path);
    if (!created) return err("Failed to create " + *output + ": " + created.error());
    zip::ZipWriter& writer = **created;
    // All entries share one time and mode 0644, so the permissions of the source files do not
    // travel.
    zip::EntryOptions options;
    options.level = 6;
    options.modified = zip::dos_time_from_unix(std::time(nullptr));
    options.unix_mode = 0100644;

    std::vector<std::string> included;
    std::vector<char> buf(kChunk);
    for (size_t i = 0; i < collected->files.size(); ++i) {
        const auto& file = collected->files[i];
        if (auto text = redacted.find(i); text != redacted.end()) {
            if (auto started = writer.start_entry(file.entry, options); !started) {
                return err("Failed to add " + file.entry + ": " + started.error());
            }
            if (auto written = writer.write(text->second.data(), text->second.size()); !written) {
                return err("Failed to write " + file.path.string() + ": " + written.error());
            }
            included.push_back(file.entry);
            continue;
        }
        // Opened before the entry is started, so a file that cannot be read fails before its
        // header is written.
        Fd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return err("Failed to read " + file.path.string() + ": " + sys_error());
        if (auto started = writer.start_entry(file.entry, options); !started) {
            return err("Failed to add " + file.entry + ": " + started.error());
        }
        for (;;) {
            ssize_t n = ::read(fd.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return err("Failed to read " + file.path.string() + ": " + sys_error());
            if (n == 0) break;
            if (auto written = writer.write(buf.data(), static_cast<size_t>(n)); !written) {
                return err("Failed to write " + file.path.string() + ": " + written.error());
            }
        }
        included.push_back(file.entry);
    }

    // The manifest goes last because `included` is complete only now. Import skips the entry by
    // its name and takes nothing from it.
    nlohmann::json manifest = {
        {"createdAtMs", now_epoch_ms()},
        {"excluded", collected->excluded},
        {"included", included},
        {"version", 1},
        {"workspace", {{"id", w->id}, {"name", w->name}}},
    };
    // By default dump() throws on strings that are not valid UTF-8; the replace handler
    // substitutes the bad bytes, so an odd workspace name cannot stop the export.
    const std::string text = manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto started = writer.start_entry("manifest.json", options); !started) {
        return err("Failed to add manifest: " + started.error());
    }
    if (auto written = writer.write(text.data(), text.size()); !written) return err("Failed to write manifest: " + written.error());
    if (auto finished = writer.finish(); !finished) return err("Failed to finalize export: " + finished.error());
    // By now an undecided export is known to hold no detected secrets, and "include" never looked
    // for any, so only "exclude" can report paths here.
    return WorkspaceExportResult{*output, included.size(), collected->excluded, not_carried, local_paths, sensitive ? secrets : std::vector<std::string>{}};
}

Result<WorkspaceList> import_workspace_config(App& app, const std::string& archive_path, const std::string& target_dir,
                                              const std::optional<std::string>& name, const ImportLimits& limits) {
    if (is_blank(archive_path)) return err("archivePath is required");
    if (is_blank(target_dir)) return err("targetDir is required");
    auto archive = absolute_path_arg(archive_path, "archivePath");
    if (!archive) return err(archive.error());
    auto target_arg = absolute_path_arg(target_dir, "targetDir");
    if (!target_arg) return err(target_arg.error());
    const std::string& target = *target_arg;

    struct stat st {};
    // A target that does not exist is fine, as the trail creates it. One that exists must be a
    // folder without entries; a plain file fails in the iterator and is reported as unreadable.
    if (::lstat(target.c_str(), &st) == 0) {
        std::error_code ec;
        fs::directory_iterator it(target, ec);
        if (ec) return err("Failed to read " + target + ": " + ec.message());
        if (it != fs::directory_iterator()) return err("Target folder must be empty");
    }
    ImportTrail trail;
    if (auto made = trail.make_folders(target); !made) return err(made.error());

    int fd = ::open(archive->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err("Failed to open " + *archive + ": " + sys_error());
    // The descriptor needs no Fd around it, because read() owns it from this call on, even when it
    // fails.
    auto reader = zip::ZipReader::read(fd);
    if (!reader) return err("Failed to read archive: " + reader.error());
    const auto& entries = (*reader)->entries();
    // The limit counts every entry in the directory, including those that the loop below skips.
    if (entries.size() > limits.max_entries) {
        return err("Failed to read archive entry: archive holds more than " + std::to_string(limits.max_entries) + " entries");
    }

    uint64_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // An entry that cannot be opened ends the import, even if the filters below would have
        // skipped it.
        auto entry = (*reader)->open_entry(i);
        if (!entry) return err(entry.error());
        const std::string& entry_name = entries[i].name;
        if (entry_name == "manifest.json") continue;
        // This comes before the filter on locations, so one bad name refuses the archive instead
        // of being passed over.
        if (is_unsafe_entry_name(entry_name)) return err("Archive contains an unsafe path");
        if (!is_root_config_entry(entry_name) && !entry_name.starts_with(".opencode/")) continue;
        std::vector<std::string> parts;
        for (auto& part : split_entry_name(entry_name)) {
            // Empty and "." parts are dropped, so ".opencode//./a.json" becomes
            // ".opencode/a.json". The credentials check, the installer check and the output path
            // all use these cleaned parts, so they agree on which file is meant.
            if (!part.empty() && part != ".") parts.push_back(std::move(part));
        }
        if (parts.empty() || is_credentials_file(parts.back())) continue;
        // Files OpenCode's dependency installer reads are never imported.
        std::string rel;
        for (const auto& part : parts) rel += (rel.empty() ? "" : "/") + part;
        if (installer_file_reason(rel)) continue;
        fs::path out = target;
        for (auto& part : parts) out /= part;
        // An archive need not list its folders, so the parent is made for each entry. A name
        // ending in a slash is itself a folder and has no content to extract.
        if (auto made = trail.make_folders(out.parent_path()); !made) return err(made.error());
        if (entry_name.ends_with("/") || entry_name.ends_with("\\")) {
            if (auto made = trail.make_folders(out); !made) return err(made.error());
            continue;
        }
        // Judges the declared size before the file is created: with a limit of 100 and 70 already
        // written, an entry of 40 is refused because only 30 remain. The min() keeps the unsigned
        // subtraction from wrapping. extract_entry still counts the real bytes.
        if (entries[i].size > limits.max_total_bytes - std::min(total, limits.max_total_bytes)) {
            return err("Failed to read archive entry: archive expands beyond " + std::to_string(limits.max_total_bytes) + " bytes");
        }
        trail.file(out);
        if (auto extracted = extract_entry(**entry, out, total, limits); !extracted) return err(extracted.error());
    }

    // An archive holding only a top-level opencode.json ends here, and the trail removes what was
    // extracted.
    if (::stat((fs::path(target) / ".opencode").c_str(), &st) != 0) return err("Archive is missing .opencode config");
    // This and the settings step rewrite files, so both come before runnable_items_in, which then
    // looks at the contents that will stay.
    if (auto resolved = resolve_bundled_plugin_files(target, own_plugin_entries(app)); !resolved) return err(resolved.error());
    auto settled = settle_settings(target, name, trail);
    if (!settled) return err(settled.error());
    auto& [requested, preset] = *settled;

    WorkspaceInfo w;
    w.path = normalize_workspace_path(target);
    // The id is derived from the normalized path, so `path` has to be set first.
    w.id = stable_workspace_id(w.path);
    w.name = trim_ws(import_workspace_name(requested, target));
    w.preset = preset;
    w.created_at = now_epoch_ms();
    // What the archive brought that OpenCode would run, read or send waits
    // for the user's trust before any engine starts in the folder.
    if (auto runnable = runnable_items_in(target, own_plugin_entries(app)); !runnable.empty()) {
        w.pending_trust = std::move(runnable);
    }
    auto loaded = load_workspace_state(app);
    if (!loaded) return err(loaded.error());
    replace_and_select(*loaded, std::move(w));
    if (auto saved = save_workspace_state(app, *loaded); !saved) return err(saved.error());
    trail.keep();
    return workspace_list_result(*loaded);
}

}  // namespace corvina::workspace
