/*
 * Converts the workspace list between its JSON text and in-memory records, and derives the ids
 * that tie a record to a folder or a remote address. Loading runs in a fixed order: read, UTF-8
 * check, strict parse, repair. Repair has to settle each path before hashing it, because a local
 * id is the hash of the normalised path. Saving renders the whole state again, so a member that
 * the parser does not carry into the records is lost at the next save. Failures inside the parser
 * travel as RecordError and become a Result at its edge.
 */
#include "workspace/state.h"

#include "util/env.h"
#include "util/fs.h"
#include "workspace/record_reader.h"
#include "workspace/text.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace corvina::workspace {

namespace fs = std::filesystem;

// These words go into the list file and must stay the ones read_workspace_info accepts; a spelling
// known only here would make the next load fail.
const char* to_text(WorkspaceType t) { return t == WorkspaceType::remote ? "remote" : "local"; }
const char* to_text(RemoteType t) { return t == RemoteType::tarnwell ? "tarnwell" : "opencode"; }

// The match is exact and case-sensitive. Unknown text gives nothing, which read_workspace_info
// turns into an error instead of assuming a type.
std::optional<RemoteType> remote_type_from_text(std::string_view s) {
    if (s == "opencode") return RemoteType::opencode;
    if (s == "tarnwell") return RemoteType::tarnwell;
    return std::nullopt;
}

namespace {

// Only an absent value becomes null; an empty string is written as "".
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// Serves both the file and the replies to the interface, so a key added here appears in both. It
// also needs its counterpart in read_workspace_info, or the value is dropped on the next load.
json to_json(const WorkspaceInfo& w) {
    json j = json::object();
    j["id"] = w.id;
    j["name"] = w.name;
    j["path"] = w.path;
    j["preset"] = w.preset;
    j["createdAt"] = w.created_at ? json(*w.created_at) : json(nullptr);
    j["workspaceType"] = to_text(w.workspace_type);
    j["remoteType"] = w.remote_type ? json(to_text(*w.remote_type)) : json(nullptr);
    j["baseUrl"] = opt(w.base_url);
    j["directory"] = opt(w.directory);
    j["displayName"] = opt(w.display_name);
    j["tarnwellHostUrl"] = opt(w.tarnwell_host_url);
    j["tarnwellToken"] = opt(w.tarnwell_token);
    j["tarnwellClientToken"] = opt(w.tarnwell_client_token);
    j["tarnwellHostToken"] = opt(w.tarnwell_host_token);
    j["tarnwellWorkspaceId"] = opt(w.tarnwell_workspace_id);
    j["tarnwellWorkspaceName"] = opt(w.tarnwell_workspace_name);
    j["sandboxBackend"] = opt(w.sandbox_backend);
    j["sandboxRunId"] = opt(w.sandbox_run_id);
    j["sandboxContainerName"] = opt(w.sandbox_container_name);
    // Only while it is set, so the file of a list without it keeps its form.
    if (w.pending_trust) j["pendingTrust"] = *w.pending_trust;
    return j;
}

static json workspaces_json(const std::vector<WorkspaceInfo>& list) {
    json arr = json::array();
    for (auto& w : list) arr.push_back(to_json(w));
    return arr;
}

// The selection is written under "selectedWorkspaceId" even when it was read from "activeId", so
// such a file changes key at its next save.
json to_json(const WorkspaceState& s) {
    json j = json::object();
    j["version"] = s.version;
    j["selectedWorkspaceId"] = s.selected_workspace_id;
    j["watchedWorkspaceId"] = s.watched_workspace_id;
    j["workspaces"] = workspaces_json(s.workspaces);
    return j;
}

// A local workspace whose folder is no longer there (moved or deleted), so
// the interface can say so instead of failing quietly. Only in the answers:
// the stored list keeps its own form.
static bool folder_missing(const WorkspaceInfo& w) {
    // Remote records and blank paths are never reported as missing. With the error code overload,
    // is_directory answers false instead of throwing, so a plain file or a folder that cannot be
    // examined counts as missing too.
    if (w.workspace_type != WorkspaceType::local || trim_ws(w.path).empty()) return false;
    std::error_code ec;
    return !std::filesystem::is_directory(w.path, ec);
}

json to_json(const WorkspaceList& l) {
    json j = json::object();
    j["selectedId"] = l.selected_id;
    // Unlike the file form, which writes null for most absent values, the reply leaves out the
    // watched id, the notice and the disk notice when they are not set.
    if (l.watched_id) j["watchedId"] = *l.watched_id;
    json arr = json::array();
    for (auto& w : l.workspaces) {
        json item = to_json(w);
        item["pathMissing"] = folder_missing(w);
        arr.push_back(std::move(item));
    }
    j["workspaces"] = std::move(arr);
    if (l.notice) {
        json n = json::object();
        n["kind"] = l.notice->kind;
        n["path"] = l.notice->path;
        if (l.notice->kept_at) n["keptAt"] = *l.notice->kept_at;
        n["cause"] = l.notice->cause;
        j["notice"] = std::move(n);
    }
    // A braced list of pairs that each start with a string becomes a JSON object here, not an
    // array of arrays.
    if (l.disk_full) j["diskFull"] = {{"path", l.disk_full->path}, {"availableBytes", l.disk_full->available_bytes}};
    return j;
}

// Ids ------------------------------------------------------------------------

std::string stable_workspace_id(std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string id = "ws_";
    // Six bytes give twelve digits, high half first: a byte 0x3f adds "3f". Changing the count
    // would change every id, and the next load would renumber the whole list.
    for (int i = 0; i < 6; ++i) {
        id.push_back(hex[digest[i] >> 4]);
        id.push_back(hex[digest[i] & 0xF]);
    }
    return id;
}

static std::string keyed_id(const char* kind, std::optional<std::string_view> address, std::optional<std::string_view> sub) {
    std::string key = kind;
    key += address.value_or("");
    if (sub) {
        auto t = trim_ws(*sub);
        if (!t.empty()) key += "::" + t;
    }
    return stable_workspace_id(key);
}

std::string remote_workspace_id(std::optional<std::string_view> base_url, std::optional<std::string_view> directory) {
    return keyed_id("remote::", base_url, directory);
}

std::string tarnwell_workspace_id(std::optional<std::string_view> host_url,
                                  std::optional<std::string_view> remote_workspace_id) {
    return keyed_id("tarnwell::", host_url, remote_workspace_id);
}

// The view points into the optional's own string, so that string must outlive it; in remote_id_of
// the record does.
static std::optional<std::string_view> view(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

static std::string remote_id_of(const WorkspaceInfo& w) {
    // A remote record without a remote type fails this comparison and gets its id from base URL
    // and directory.
    if (w.remote_type == RemoteType::tarnwell) return tarnwell_workspace_id(view(w.tarnwell_host_url), view(w.tarnwell_workspace_id));
    return remote_workspace_id(view(w.base_url), view(w.directory));
}

// Paths ----------------------------------------------------------------------

std::string expand_workspace_path(std::string_view text) {
    std::string t = trim_ws(text);
    if (t.empty()) return t;
    auto home = home_dir();
    if (t == "~") return home ? path_text(*home) : t;
    if (t.size() >= 2 && t[0] == '~' && (t[1] == '/' || t[1] == '\\')) {
        // Without a home folder the text stays as typed, and absolute_path_arg then refuses it as
        // relative. Forms such as "~name" are not expanded either.
        if (!home) return t;
        // Further separators are skipped because appending a path that starts with "/" would
        // replace the home folder: "~//docs" must append "docs", not "/docs".
        size_t i = 2;
        while (i < t.size() && (t[i] == '/' || t[i] == '\\')) ++i;
        return path_text(*home / t.substr(i));
    }
    return t;
}

std::string normalize_workspace_path(std::string_view text) {
    std::string expanded = expand_workspace_path(text);
    if (expanded.empty()) return expanded;
    char resolved[PATH_MAX];
    // Resolving links and ".." gives different spellings of one folder the same path and so the
    // same id. realpath fails when the folder does not exist; the expanded text is then kept, and
    // the id can change on a later load once the folder resolves.
    if (::realpath(expanded.c_str(), resolved)) return to_valid_utf8(resolved);
    return expanded;
}

Result<std::string> absolute_path_arg(std::string_view text, const char* key) {
    if (is_blank(text)) return err(std::string(key) + " is required");
    std::string expanded = expand_workspace_path(text);
    // Links are not resolved here, so the caller gets the path as the user spelled it apart from
    // trimming and "~".
    if (expanded.empty() || expanded[0] != '/') return err(std::string(key) + " must be an absolute path");
    return expanded;
}

Result<void> create_folders(const fs::path& dir) {
    std::error_code ec;
    // A folder that already exists is not an error, so callers need not check first.
    fs::create_directories(dir, ec);
    if (ec) return err("Failed to create " + dir.string() + ": " + ec.message());
    return {};
}

// The file -------------------------------------------------------------------

Result<fs::path> workspace_state_path(App& app) {
    auto dir = app.app_data_dir();
    if (!dir) return err(dir.error());
    return *dir / "tarnwell-workspaces.json";
}

static WorkspaceInfo read_workspace_info(const json& v, const std::string& where) {
    FieldReader r(v, where, "struct WorkspaceInfo");
    WorkspaceInfo w;
    w.id = r.req_string("id");
    w.name = r.req_string("name");
    w.path = r.req_string("path");
    w.preset = r.req_string("preset");
    w.created_at = r.opt_uint("createdAt", UINT64_MAX, "u64");
    // A missing type means local, the record's default. The dereference below counts on opt_string
    // giving a value for a present key when its second argument is false.
    if (r.present("workspaceType")) {
        auto t = r.opt_string("workspaceType", false);
        if (*t == "local") {
            w.workspace_type = WorkspaceType::local;
        } else if (*t == "remote") {
            w.workspace_type = WorkspaceType::remote;
        } else {
            r.fail("unknown variant `" + *t + "`, expected `local` or `remote`", "workspaceType");
        }
    }
    if (auto t = r.opt_string("remoteType")) {
        w.remote_type = remote_type_from_text(*t);
        // One unknown remote type fails the whole list, not just this record.
        if (!w.remote_type) r.fail("unknown variant `" + *t + "`, expected `opencode` or `tarnwell`", "remoteType");
    }
    w.base_url = r.opt_string("baseUrl");
    w.directory = r.opt_string("directory");
    w.display_name = r.opt_string("displayName");
    w.tarnwell_host_url = r.opt_string("tarnwellHostUrl");
    w.tarnwell_token = r.opt_string("tarnwellToken");
    w.tarnwell_client_token = r.opt_string("tarnwellClientToken");
    w.tarnwell_host_token = r.opt_string("tarnwellHostToken");
    w.tarnwell_workspace_id = r.opt_string("tarnwellWorkspaceId");
    w.tarnwell_workspace_name = r.opt_string("tarnwellWorkspaceName");
    w.sandbox_backend = r.opt_string("sandboxBackend");
    w.sandbox_run_id = r.opt_string("sandboxRunId");
    w.sandbox_container_name = r.opt_string("sandboxContainerName");
    // An empty list is stored as unset, so "pendingTrust": [] reads as a workspace that waits for
    // nothing.
    if (auto waiting = r.string_list("pendingTrust"); !waiting.empty()) w.pending_trust = std::move(waiting);
    return w;
}

Result<WorkspaceState> parse_workspace_state(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return err(parsed.error());
    try {
        FieldReader r(*parsed, "", "struct WorkspaceState");
        WorkspaceState s;
        // A missing version reads as 1, which repair_workspace_state later raises to 5.
        s.version = static_cast<uint8_t>(r.present("version") ? r.req_uint("version", 255, "u8") : 1);
        // Both keys name the same field, so a file holding both is refused instead of one silently
        // winning.
        if (r.present("selectedWorkspaceId") && r.present("activeId")) r.fail("duplicate field `selectedWorkspaceId`", nullptr);
        const char* selected_key = r.present("activeId") ? "activeId" : "selectedWorkspaceId";
        s.selected_workspace_id = r.opt_string(selected_key, false).value_or("");
        s.watched_workspace_id = r.opt_string("watchedWorkspaceId", false).value_or("");
        if (!r.present("workspaces")) r.fail("missing field `workspaces`", nullptr);
        const json& list = r.at("workspaces");
        if (!list.is_array()) throw_type(list, "a sequence", "workspaces");
        for (size_t i = 0; i < list.size(); ++i) {
            // The index goes into the location text so that an error can point at the record, such
            // as "workspaces[2]".
            s.workspaces.push_back(read_workspace_info(list[i], "workspaces[" + std::to_string(i) + "]"));
        }
        return s;
    } catch (const RecordError& e) {
        return err(e.text);
    }
}

std::string render_workspace_state(const WorkspaceState& s) {
    // The replace handler substitutes invalid UTF-8 in a string; the default handler would throw
    // and the save would fail.
    return to_json(s).dump(2, ' ', false, json::error_handler_t::replace);
}

void repair_workspace_state(WorkspaceState& s, uint64_t now) {
    // The ids are compared as they were read, because the loop rewrites the live ones. If record
    // one goes from a to b and record two from b to c, a selection of a must end at b; comparing
    // the live value would carry it on to c.
    const std::string selected_as_read = s.selected_workspace_id;
    const std::string watched_as_read = s.watched_workspace_id;
    bool changed = false;
    for (auto& w : s.workspaces) {
        std::string id;
        if (w.is_remote()) {
            id = remote_id_of(w);
        } else {
            std::string normalized = normalize_workspace_path(w.path);
            // A blank path is left untouched, and the id is then the hash of that text.
            if (!normalized.empty()) w.path = normalized;
            id = stable_workspace_id(w.path);
        }
        if (id == w.id) continue;
        if (w.id == selected_as_read) s.selected_workspace_id = id;
        if (w.id == watched_as_read) s.watched_workspace_id = id;
        w.id = id;
        changed = true;
    }
    const uint64_t n = s.workspaces.size();
    // Records without a creation time get consecutive values just before now, in list order: with
    // now 1000 and three records, 997, 998 and 999. When now is smaller than the count, base is 0
    // so the unsigned subtraction cannot wrap.
    const uint64_t base = now >= n ? now - n : 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (!s.workspaces[i].created_at) s.workspaces[i].created_at = base + i;
    }
    // Only raised, so a file with a higher version keeps its number.
    if (s.version < 5) s.version = 5;
    // An empty selection is filled only when some id changed, which also guarantees that front()
    // has a record. Otherwise it stays empty.
    if (changed && s.selected_workspace_id.empty()) s.selected_workspace_id = s.workspaces.front().id;
    // Runs after the selection is settled, since a blank or unknown watched id falls back to it.
    if (s.watched_workspace_id.empty() || !find_workspace(s, s.watched_workspace_id)) {
        s.watched_workspace_id = s.selected_workspace_id;
    }
}

Result<WorkspaceState> load_workspace_state_at(const fs::path& path, bool& corrupt) {
    auto text = read_file_if_exists(path);
    if (!text) return err(text.error());
    // A missing file skips the repairs and yields the defaults: version 5, no records, no
    // selection.
    if (!*text) return WorkspaceState{};
    if (!is_valid_utf8(**text)) {
        corrupt = true;
        return err("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
    }
    auto state = parse_workspace_state(**text);
    if (!state) {
        corrupt = true;
        return err("Failed to parse " + path.string() + ": " + state.error());
    }
    // Since nothing is written here, creation times filled in from the clock differ between loads
    // until a save stores them.
    repair_workspace_state(*state, now_ms());
    return state;
}

Result<WorkspaceState> load_workspace_state(App& app) {
    auto path = workspace_state_path(app);
    if (!path) return err(path.error());
    bool corrupt = false;
    return load_workspace_state_at(*path, corrupt);
}

// rename(2) that fails with EEXIST instead of replacing the target; a link
// and an unlink where the file system cannot do that in one step.
static int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two codes mean that the file system or the kernel lacks the no-replace flag. Any other
    // failure, EEXIST included, is final and stays in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link also fails with EEXIST when the target exists, so the fallback keeps the promise not to
    // replace a file.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    if (::unlink(from.c_str()) != 0) {
        // The new name is removed again so that the file does not end up under both. errno is
        // saved first because that second unlink may overwrite it.
        int e = errno;
        ::unlink(to.c_str());
        errno = e;
        return -1;
    }
    return 0;
}

Result<fs::path> set_aside_list_file(const fs::path& path, uint64_t now) {
    // now is in milliseconds, while gmtime_r takes seconds.
    std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path.stem().string() + ".corrupt-" + stamp;
    // Up to 999 names are tried, the first without a number. Only a taken name leads to the next
    // one; any other error ends the search at once.
    for (int n = 1; n < 1000; ++n) {
        fs::path target = path.parent_path() / (base + (n == 1 ? "" : "-" + std::to_string(n)) + ".json");
        if (rename_no_replace(path, target) == 0) return target;
        if (errno != EEXIST) return err("Failed to move " + path.string() + " aside: " + std::strerror(errno));
    }
    return err("Failed to move " + path.string() + " aside: too many files kept aside already");
}

Result<void> save_workspace_state(App& app, const WorkspaceState& s) {
    auto path = workspace_state_path(app);
    if (!path) return err(path.error());
    // Comes before the write, because the folder may not exist yet at a first save.
    if (auto made = ensure_private_dir(path->parent_path()); !made) return made;
    return write_file_atomic(*path, render_workspace_state(s), 0600);
}

// Leaves both notices unset; a caller that has one to report adds it to the result.
WorkspaceList workspace_list_result(const WorkspaceState& s) {
    WorkspaceList l;
    l.selected_id = s.selected_workspace_id;
    if (!is_blank(s.watched_workspace_id)) l.watched_id = s.watched_workspace_id;
    l.workspaces = s.workspaces;
    return l;
}

// The pointer refers into the state's vector, so adding or removing records can invalidate it.
// When two records share an id, as when two paths resolve to one folder, the first wins.
const WorkspaceInfo* find_workspace(const WorkspaceState& s, std::string_view id) {
    for (auto& w : s.workspaces) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

}  // namespace corvina::workspace
