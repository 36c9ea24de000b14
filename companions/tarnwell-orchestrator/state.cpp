/*
 * Keeps the daemon's state in one JSON file in its data folder. Loading brings back only the
 * active id and the workspaces; the other sections are written for readers of the file. Saving
 * replaces the whole file, and write_state_of does so under a folder lock after checking which
 * daemon the file names. Ids are hashes of normalized paths, so a folder keeps its id across
 * restarts.
 */
#include "tarnwell-orchestrator/state.h"

#include "common/args.h"
#include "common/files.h"
#include "common/tokens.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orchestrator {

json ProcessInfo::to_json() const {
    return json{{"pid", pid}, {"port", port}, {"baseUrl", base_url}, {"startedAt", started_at}};
}

json WorkspaceRecord::to_json() const {
    auto opt_text = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
    return json{{"id", id},
                {"name", name},
                {"path", path},
                {"workspaceType", "local"},
                {"baseUrl", opt_text(base_url)},
                {"directory", path},
                {"createdAt", created_at},
                {"lastUsedAt", last_used_at}};
}

json StateFile::to_json() const {
    json out = json::object();
    out["version"] = 1;
    // Left out when unset, which recorded_daemon reads as a file that belongs to nobody.
    if (daemon) out["daemon"] = daemon->to_json();
    if (opencode) out["opencode"] = opencode->to_json();
    out["cliVersion"] = CORVINA_COMPANION_VERSION;
    if (!sidecar.is_null()) out["sidecar"] = sidecar;
    if (!binaries.is_null()) out["binaries"] = binaries;
    out["activeId"] = active_id.empty() ? json(nullptr) : json(active_id);
    json list = json::array();
    for (const auto& w : workspaces) list.push_back(w.to_json());
    out["workspaces"] = list;
    return out;
}

namespace {

// Negative numbers, fractions and text also give 0.
uint64_t number_or_zero(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// One bad workspace fails the whole file, so load_state sets it aside instead of dropping that
// entry at the next save.
Outcome<StateFile> parse_state(const std::string& text) {
    auto parsed = companion::parse_json(text);
    if (!parsed) return companion::fail(parsed.error());
    if (!parsed->is_object()) return companion::fail("not a JSON object");
    StateFile state;
    state.active_id = companion::text_or(*parsed, "activeId");
    auto list = parsed->find("workspaces");
    if (list != parsed->end() && !list->is_null()) {
        if (!list->is_array()) return companion::fail("workspaces is not an array");
        for (const auto& item : *list) {
            WorkspaceRecord w;
            w.id = companion::text_or(item, "id");
            w.path = companion::text_or(item, "path");
            if (w.id.empty() || w.path.empty()) return companion::fail("a workspace lacks id or path");
            w.name = companion::text_or(item, "name");
            w.created_at = number_or_zero(item, "createdAt");
            w.last_used_at = number_or_zero(item, "lastUsedAt");
            state.workspaces.push_back(std::move(w));
        }
    }
    return state;
}

}  // namespace

// A missing file gives an empty state and leaves note untouched; an unreadable or damaged one
// gives an empty state and a note.
StateFile load_state(const fs::path& data_dir, std::string& note) {
    fs::path path = data_dir / state_file_name;
    auto text = companion::read_file_if_exists(path);
    if (!text) {
        note = text.error();
        return {};
    }
    if (!*text) return {};
    auto state = parse_state(**text);
    if (state) return *state;
    fs::path aside = path;
    aside += ".damaged-" + std::to_string(companion::now_ms());
    std::error_code ec;
    // Moved away so that the next save does not overwrite it.
    fs::rename(path, aside, ec);
    note = "state file " + path.string() + " could not be read (" + state.error() + "); kept as " + aside.string();
    return {};
}

// Neither locks nor checks the owner; write_state_of does both.
Outcome<void> write_state(const fs::path& data_dir, const StateFile& state) {
    return companion::write_file_atomic(data_dir / state_file_name, companion::pretty_json(state.to_json()), 0600);
}

namespace {

// An exclusive lock on the folder itself (no file of its own is left there),
// held for the life of the value; none when the folder cannot be opened.
class FolderLock {
public:
    explicit FolderLock(const fs::path& dir) : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd < 0) return;
        // Tries again only when a signal interrupted the wait.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        // Closing the descriptor also releases the lock.
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// The pid of the daemon the file names; none when it names none or cannot be read.
std::optional<uint32_t> recorded_daemon(const fs::path& data_dir) {
    // Reads the file directly: load_state skips the daemon section and would rename a damaged
    // file.
    auto text = companion::read_file_if_exists(data_dir / state_file_name);
    if (!text || !*text) return std::nullopt;
    auto parsed = companion::parse_json(**text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto daemon = parsed->find("daemon");
    if (daemon == parsed->end() || !daemon->is_object()) return std::nullopt;
    auto pid = daemon->find("pid");
    if (pid == daemon->end() || !pid->is_number_unsigned()) return std::nullopt;
    return pid->get<uint32_t>();
}

}  // namespace

// False means another daemon owns the file and nothing was written. With self 200 and a file
// naming 100, the write happens only with claim.
Outcome<bool> write_state_of(const fs::path& data_dir, const StateFile& state, uint32_t self, bool claim) {
    // Held over both the check and the write, so no other caller of this function can claim the
    // file in between.
    FolderLock lock(data_dir);
    if (!claim) {
        auto named = recorded_daemon(data_dir);
        if (named && *named != self) return false;
    }
    auto written = write_state(data_dir, state);
    if (!written) return companion::fail(written.error());
    return true;
}

Outcome<std::string> normalize_workspace_path(const std::string& raw) {
    std::string t = companion::trim(raw);
    if (t.empty()) return companion::fail("path is required");
    if (t.find('\0') != std::string::npos) return companion::fail("path must not contain NUL characters");
    fs::path p(t);
    if (!p.is_absolute()) return companion::fail("path must be an absolute folder path");
    // " /srv/a/../b/ " becomes "/srv/b": lexically_normal keeps a final slash, which the loop
    // removes, but "/" itself stays. Links are not resolved.
    std::string normal = p.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Expects a normalized path; "/a" and "/a/" would give different ids.
std::string workspace_id_for(const std::string& normalized_path) {
    return "ws_" + companion::sha256_hex(normalized_path).substr(0, 12);
}

}  // namespace orchestrator
