/*
 * Keeps the server's remembered ports and tokens in two JSON files and tests whether a port can be
 * bound. A read goes from the path through read_text and load to parse_state or parse_store, which
 * check each field they use before filling the record. A change loads the record afresh, alters it
 * and writes the whole document back, so a load error ends the call before anything is written.
 * Nothing is cached between calls and no lock is taken here, so callers must keep two changes from
 * overlapping.
 */
#include "tarnwell_server/files.h"

#include "orchestrator/records.h"
#include "util/env.h"
#include "util/fs.h"

#include <netdb.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace corvina::tarnwell_server {

namespace fs = std::filesystem;

namespace {

Result<fs::path> data_file(App& app, const char* name) {
    auto dir = app.app_data_dir();
    if (!dir) return err("Failed to resolve app data dir: " + dir.error());
    return *dir / name;
}

// Returns the error text, or nothing when v fits. The sign is tested as int64 before the uint64
// comparison, because -1 read as unsigned would become the largest value and pass a UINT64_MAX
// bound. With a bound of 65535, the number 70000 gives "invalid value", while "80" in quotes or
// 80.5 gives a type error.
std::optional<std::string> want_unsigned(const json& v, uint64_t max, const char* expected) {
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<int64_t>() < 0) || v.get<uint64_t>() > max)
        return v.is_number_integer() ? "invalid value: " + describe_json_value(v) + ", expected " + expected
                                     : invalid_type(v, expected);
    return std::nullopt;
}

// The file's text: none when it cannot be looked at, an error when unreadable.
Result<std::optional<std::string>> read_text(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return std::optional<std::string>();
    auto text = read_file_if_exists(path);
    if (!text) return err(text.error());
    return text;
}

// Only version is required. The two port fields may be missing or null, which leaves them empty.
Result<PersistedState> parse_state(const json& doc) {
    if (!doc.is_object()) return err(invalid_type(doc, "struct PersistedTarnwellServerState"));
    PersistedState s;
    auto version = doc.find("version");
    if (version == doc.end()) return err("missing field `version`");
    if (auto e = want_unsigned(*version, UINT32_MAX, "u32")) return err(*e);
    s.version = version->get<uint32_t>();
    if (auto ports = doc.find("workspace_ports"); ports != doc.end() && !ports->is_null()) {
        if (!ports->is_object()) return err(invalid_type(*ports, "a map"));
        for (auto& [k, v] : ports->items()) {
            // Port 0 passes this check; choose_port refuses it later through usable.
            if (auto e = want_unsigned(v, 65535, "u16")) return err(*e);
            s.workspace_ports[k] = v.get<uint16_t>();
        }
    }
    if (auto pref = doc.find("preferred_port"); pref != doc.end() && !pref->is_null()) {
        if (auto e = want_unsigned(*pref, 65535, "u16")) return err(*e);
        s.preferred_port = pref->get<uint16_t>();
    }
    // Brings an older record up to date in memory; the file itself changes at the next save.
    // Version 2 with preferred port 8787 becomes version 3 with no preferred port, while version 2
    // with 9000 keeps 9000. A record already at version 3 keeps even 8787.
    if (s.version < kStateVersion) {
        s.version = kStateVersion;
        if (s.preferred_port == 8787) s.preferred_port.reset();
    }
    return s;
}

Result<PersistedTokens> parse_tokens(const json& v) {
    if (!v.is_object()) return err(invalid_type(v, "struct PersistedTarnwellServerTokens"));
    PersistedTokens t;
    // Pairs each required key with the field it fills, so both tokens go through the same checks.
    for (auto [key, into] : {std::pair<const char*, std::string*>{"client_token", &t.client_token},
                             {"host_token", &t.host_token}}) {
        auto it = v.find(key);
        if (it == v.end()) return err(std::string("missing field `") + key + "`");
        if (!it->is_string()) return err(invalid_type(*it, "a string"));
        *into = it->get<std::string>();
    }
    // Null counts as absent, since the save writes null for an owner token that was never
    // obtained.
    if (auto it = v.find("owner_token"); it != v.end() && !it->is_null()) {
        if (!it->is_string()) return err(invalid_type(*it, "a string"));
        t.owner_token = it->get<std::string>();
    }
    auto at = v.find("updated_at");
    if (at == v.end()) return err("missing field `updated_at`");
    // The bound is the type's own maximum, so this refuses just negative numbers and values that
    // are not integers.
    if (auto e = want_unsigned(*at, UINT64_MAX, "u64")) return err(*e);
    t.updated_at = at->get<uint64_t>();
    return t;
}

Result<PersistedTokenStore> parse_store(const json& doc) {
    if (!doc.is_object()) return err(invalid_type(doc, "struct PersistedTarnwellServerTokenStore"));
    PersistedTokenStore s;
    auto version = doc.find("version");
    if (version == doc.end()) return err("missing field `version`");
    if (auto e = want_unsigned(*version, UINT32_MAX, "u32")) return err(*e);
    // Version 0 is raised to 1; a higher number is kept and written back unchanged by the save.
    s.version = std::max<uint32_t>(1, version->get<uint32_t>());
    auto ws = doc.find("workspaces");
    if (ws == doc.end()) return err("missing field `workspaces`");
    if (!ws->is_object()) return err(invalid_type(*ws, "a map"));
    // One bad entry fails the whole store. Skipping it instead would let the next save write the
    // file without that workspace's tokens.
    for (auto& [k, v] : ws->items()) {
        auto t = parse_tokens(v);
        if (!t) return err(t.error());
        s.workspaces[k] = std::move(*t);
    }
    return s;
}

// Reads and parses one of the two files; the default when it is absent.
template <class Record>
Result<Record> load(const fs::path& path, Result<Record> (*parse)(const json&)) {
    auto text = read_text(path);
    if (!text) return err(text.error());
    // A first run has no file yet and starts from the record's defaults, not from an error.
    if (!*text) return Record{};
    std::string prefix = "Failed to parse " + path.string() + ": ";
    // Keys inside the two maps may repeat (the last wins); a record field may not.
    auto doc = parse_json_limited(**text);
    if (!doc) {
        // The second parse runs for its error text alone. Should it accept what the first one
        // refused, the general words "invalid JSON" are used.
        auto strict = orchestrator::parse_json_strict(**text);
        return err(prefix + (strict ? std::string("invalid JSON") : strict.error()));
    }
    auto record = parse(*doc);
    if (!record) return err(prefix + record.error());
    return record;
}

Result<void> write(const fs::path& path, const json& doc) {
    // The folder must exist before the file can be written into it, so its error is returned
    // first.
    if (auto dir = ensure_private_dir(path.parent_path()); !dir) return dir;
    return write_file_atomic(path, doc.dump(2), 0600);
}

}  // namespace

Result<fs::path> tarnwell_server_state_path(App& app) { return data_file(app, "tarnwell-server-state.json"); }
Result<fs::path> tarnwell_server_tokens_path(App& app) { return data_file(app, "tarnwell-server-tokens.json"); }

// The parser passed in fixes the Record type of load, here and in the next function.
Result<PersistedState> load_tarnwell_server_state(const fs::path& path) { return load(path, parse_state); }
Result<PersistedTokenStore> load_tarnwell_server_tokens(const fs::path& path) { return load(path, parse_store); }

Result<void> save_tarnwell_server_state(App& app, const std::string& workspace_key, uint16_t port) {
    auto path = tarnwell_server_state_path(app);
    if (!path) return err(path.error());
    // Loading first keeps the ports of the other workspaces, because the file is replaced as a
    // whole.
    auto state = load_tarnwell_server_state(*path);
    if (!state) return err(state.error());
    state->version = kStateVersion;
    std::string key = trim(workspace_key);
    // A port goes to one place or the other. Saving 48010 for "/a" over a preferred port of 48005
    // leaves "/a" with 48010 and the preferred port null; a blank key sets the preferred port and
    // leaves the map as it was.
    if (!key.empty()) {
        state->workspace_ports[key] = port;
        state->preferred_port.reset();
    } else {
        state->preferred_port = port;
    }
    json doc = json::object();
    doc["version"] = state->version;
    doc["workspace_ports"] = json::object();
    for (auto& [k, v] : state->workspace_ports) doc["workspace_ports"][k] = v;
    doc["preferred_port"] = state->preferred_port ? json(*state->preferred_port) : json(nullptr);
    return write(*path, doc);
}

Result<void> save_tarnwell_server_tokens(const fs::path& path, const PersistedTokenStore& store) {
    json doc = json::object();
    doc["version"] = store.version;
    // Created even when there are no entries: parse_store demands this field as an object, so an
    // empty store must still write one.
    doc["workspaces"] = json::object();
    for (auto& [k, t] : store.workspaces) {
        json e = json::object();
        e["client_token"] = t.client_token;
        e["host_token"] = t.host_token;
        e["owner_token"] = t.owner_token ? json(*t.owner_token) : json(nullptr);
        e["updated_at"] = t.updated_at;
        doc["workspaces"][k] = e;
    }
    return write(path, doc);
}

Result<void> update_tarnwell_server_tokens(App& app, const std::string& workspace_key, const std::string& owner_token) {
    auto path = tarnwell_server_tokens_path(app);
    if (!path) return err(path.error());
    auto store = load_tarnwell_server_tokens(*path);
    if (!store) return err(store.error());
    auto it = store->workspaces.find(workspace_key);
    // An unknown workspace counts as success and nothing is written. Entries are created in
    // tarnwell_server_tokens_for, which must therefore run first.
    if (it == store->workspaces.end()) return {};
    it->second.owner_token = owner_token;
    it->second.updated_at = now_ms();
    return save_tarnwell_server_tokens(*path, *store);
}

// Makes a random version 4 UUID in lower-case text form.
std::string new_server_token() {
    unsigned char b[16];
    // Without random bytes the token could be guessed, so the program ends here and does not carry
    // on with whatever the buffer holds.
    if (RAND_bytes(b, sizeof b) != 1) std::abort();
    // Fixes the version digit and the variant bits and leaves the other 122 bits random: 0xab in
    // byte 6 becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 dashes and the closing null make 37.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

Result<PersistedTokens> tarnwell_server_tokens_for(App& app, const std::string& workspace_key) {
    auto path = tarnwell_server_tokens_path(app);
    if (!path) return err(path.error());
    auto store = load_tarnwell_server_tokens(*path);
    if (!store) return err(store.error());
    // Known tokens come back unchanged, so they stay the same from one server start to the next.
    if (auto it = store->workspaces.find(workspace_key); it != store->workspaces.end()) return it->second;
    PersistedTokens t;
    t.client_token = new_server_token();
    t.host_token = new_server_token();
    t.updated_at = now_ms();
    store->workspaces[workspace_key] = t;
    // Saved before they are returned: if the write fails the caller gets an error, and no server
    // is started with tokens that the file lacks.
    if (auto saved = save_tarnwell_server_tokens(*path, *store); !saved) return err(saved.error());
    return t;
}

Result<std::optional<uint16_t>> remembered_tarnwell_server_port(App& app, const std::string& workspace_key) {
    auto path = tarnwell_server_state_path(app);
    if (!path) return err(path.error());
    auto state = load_tarnwell_server_state(*path);
    if (!state) return err(state.error());
    // The preferred port counts only while no workspace has a port of its own.
    if (state->workspace_ports.empty()) return state->preferred_port;
    // Trimmed in the same way as in the save, or the lookup would miss the entry.
    std::string key = trim(workspace_key);
    if (auto it = state->workspace_ports.find(key); !key.empty() && it != state->workspace_ports.end())
        return std::optional<uint16_t>(it->second);
    return std::optional<uint16_t>();
}

// Collects the ports that belong to other workspaces. With "/a" at 48001 and "/b" at 48002, asking
// for "/a" gives 48002 alone. If both hold 48001, it is reserved for either of them, so
// choose_port passes over it.
Result<std::set<uint16_t>> reserved_tarnwell_server_ports(App& app, const std::string& workspace_key) {
    auto path = tarnwell_server_state_path(app);
    if (!path) return err(path.error());
    auto state = load_tarnwell_server_state(*path);
    if (!state) return err(state.error());
    std::string key = trim(workspace_key);
    std::set<uint16_t> reserved;
    for (auto& [k, port] : state->workspace_ports) {
        // Keys read from the file are not trimmed on loading, so both sides are trimmed for the
        // comparison.
        if (trim(k) != key) reserved.insert(port);
    }
    if (key.empty() && state->preferred_port) reserved.insert(*state->preferred_port);
    return reserved;
}

// Binds host:port the way the server will (address reuse, no port sharing):
// connections the previous server closed may still wait in TIME_WAIT, a
// listener may not.
bool port_is_free(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    // A host that cannot be resolved counts as not free.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool free = false;
    // Stops at the first address that can be bound; one is enough for a yes.
    for (addrinfo* a = found; a && !free; a = a->ai_next) {
        // Close-on-exec keeps a child started by another thread at this moment from inheriting the
        // socket and holding the port.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Listening is tried as well, because with address reuse on Linux a bind can succeed
        // beside another socket that is bound to the port and not yet listening.
        free = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return free;
}

}  // namespace corvina::tarnwell_server
