/*
 * Turns the daemon's JSON into checked records and writes the auth file that goes the other way.
 * Text first passes parse_json_strict and then the reader for its record; flat records are tables
 * of fields handed to read_flat, and larger ones are put together from them by read_nested,
 * read_workspaces and add_sections. The first problem ends a read and travels up as error text.
 * The state and auth file parsers reduce it to an empty result, while the response parsers keep
 * the text.
 */
#include "orchestrator/records.h"

#include "util/env.h"
#include "util/fs.h"
#include "util/utf8.h"

#include <filesystem>
#include <set>
#include <vector>

namespace corvina::orchestrator {

namespace fs = std::filesystem;

namespace {

enum class T { text, boolean, u16, u32, u64 };

const char* type_name(T t) {
    switch (t) {
    case T::text: return "a string";
    case T::boolean: return "a boolean";
    case T::u16: return "u16";
    case T::u32: return "u32";
    default: return "u64";
    }
}

// Gives nothing when the value fits and the error text otherwise. A number written as 1.0 is a
// float to the parser and is refused as an integer.
std::optional<std::string> check(const json& v, T t) {
    switch (t) {
    case T::text:
        if (!v.is_string()) return invalid_type(v, type_name(t));
        return std::nullopt;
    case T::boolean:
        if (!v.is_boolean()) return invalid_type(v, type_name(t));
        return std::nullopt;
    default: break;
    }
    if (!v.is_number_integer()) return invalid_type(v, type_name(t));
    // Parsed text stores 5 as unsigned and -5 as signed, so a signed value here is a negative one,
    // which get<uint64_t> below would wrap to a huge number.
    if (v.is_number_integer() && !v.is_number_unsigned()) return "invalid value: " + describe_json_value(v) + ", expected " + type_name(t);
    uint64_t n = v.get<uint64_t>();
    // For a u16, 65535 passes and 65536 is refused. For u64 the limit is the type's own maximum,
    // which n cannot exceed.
    uint64_t max = t == T::u16 ? 65535 : t == T::u32 ? 4294967295ULL : UINT64_MAX;
    if (n > max) return "invalid value: " + describe_json_value(v) + ", expected " + type_name(t);
    return std::nullopt;
}

// `required` refuses null as well as an absent key; an optional field accepts both. The key is not
// copied, so it must outlive the read, as the string literals below do.
struct Field {
    const char* key;
    T type;
    bool required;
};

// Reads a flat record: every listed key in order, absent or null as null.
Result<json> read_flat(const json& v, const char* record, std::initializer_list<Field> fields) {
    if (!v.is_object()) return err(invalid_type(v, "struct " + std::string(record)));
    json out = json::object();
    for (const auto& f : fields) {
        auto it = v.find(f.key);
        if (it == v.end() || it->is_null()) {
            if (f.required) return err(std::string("missing field `") + f.key + "`");
            out[f.key] = nullptr;
            continue;
        }
        if (auto problem = check(*it, f.type)) return err(*problem);
        out[f.key] = *it;
    }
    return out;
}

// An optional nested record: null when absent.
Result<json> read_nested(const json& v, const char* key, Result<json> (*reader)(const json&)) {
    // find() on a value that is no object finds nothing, so callers check for an object first;
    // otherwise a wrong type would pass as absent.
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return json(nullptr);
    return reader(*it);
}

Result<json> read_sidecar(const json& v) {
    return read_flat(v, "OrchestratorSidecarInfo",
                     {{"dir", T::text, false}, {"baseUrl", T::text, false}, {"manifestUrl", T::text, false},
                      {"target", T::text, false}, {"source", T::text, false}, {"opencodeSource", T::text, false},
                      {"allowExternal", T::boolean, false}});
}

Result<json> read_binary_info(const json& v) {
    return read_flat(v, "OrchestratorBinaryInfo",
                     {{"path", T::text, true}, {"source", T::text, true}, {"expectedVersion", T::text, false},
                      {"actualVersion", T::text, false}});
}

Result<json> read_binaries(const json& v) {
    if (!v.is_object()) return err(invalid_type(v, "struct OrchestratorBinaryState"));
    auto opencode = read_nested(v, "opencode", read_binary_info);
    if (!opencode) return opencode;
    return json{{"opencode", *opencode}};
}

Result<json> read_workspaces(const json& v) {
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    json out = json::array();
    // One bad entry refuses the list, and with it the document around it; no partial list is
    // returned.
    for (const auto& item : v) {
        auto w = read_workspace(item);
        if (!w) return w;
        out.push_back(*w);
    }
    return out;
}

// Copies the nested sections shared by the state file and the health answer.
Result<json> add_sections(json out, const json& v) {
    struct Nested {
        const char* key;
        Result<json> (*reader)(const json&);
    };
    for (auto n : {Nested{"daemon", read_process_state}, Nested{"opencode", read_process_state},
                   Nested{"sidecar", read_sidecar}, Nested{"binaries", read_binaries}}) {
        // An absent section becomes null, but one that is present and malformed fails the caller's
        // whole record.
        auto r = read_nested(v, n.key, n.reader);
        if (!r) return r;
        out[n.key] = *r;
    }
    for (const char* key : {"cliVersion", "activeId"}) {
        auto it = v.find(key);
        if (it == v.end() || it->is_null()) {
            out[key] = nullptr;
        } else if (!it->is_string()) {
            return err(invalid_type(*it, "a string"));
        } else {
            out[key] = *it;
        }
    }
    return out;
}

}  // namespace

Result<json> parse_json_strict(const std::string& text) {
    if (!is_valid_utf8(text)) return err("Failed to read JSON: stream did not contain valid UTF-8");
    // One set of seen keys for each open object, innermost last; arrays add none.
    // {"a":1,"b":{"a":2}} passes because the two "a" land in different sets, while {"a":1,"a":2}
    // is a duplicate. Without this the parser would keep one of the two values silently.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> duplicate;
    json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        else if (event == json::parse_event_t::object_end) keys.pop_back();
        else if (event == json::parse_event_t::key && !keys.empty()) {
            auto key = parsed.get<std::string>();
            // Only the first duplicate is noted and parsing goes on, so a syntax error further
            // down is reported instead of it.
            if (!keys.back().insert(key).second && !duplicate) duplicate = key;
        }
        return true;
    };
    try {
        json doc = json::parse(text, json_depth_guard<json>(cb));
        if (duplicate) return err("Failed to read JSON: duplicate field `" + *duplicate + "`");
        return doc;
    } catch (const std::exception& e) {
        return err(std::string("Failed to read JSON: ") + e.what());
    }
}

Result<json> read_workspace(const json& v) {
    return read_flat(v, "OrchestratorWorkspace",
                     {{"id", T::text, true}, {"name", T::text, true}, {"path", T::text, true},
                      {"workspaceType", T::text, true}, {"baseUrl", T::text, false}, {"directory", T::text, false},
                      {"createdAt", T::u64, false}, {"lastUsedAt", T::u64, false}});
}

// Serves both the daemon and the opencode section, so a wrong type in either is reported as
// OrchestratorDaemonState. With all four keys required, a section is whole or null.
Result<json> read_process_state(const json& v) {
    return read_flat(v, "OrchestratorDaemonState",
                     {{"pid", T::u32, true}, {"port", T::u16, true}, {"baseUrl", T::text, true},
                      {"startedAt", T::u64, true}});
}

Result<json> read_state_file(const json& v) {
    if (!v.is_object()) return err(invalid_type(v, "struct OrchestratorStateFile"));
    auto version = read_flat(v, "OrchestratorStateFile", {{"version", T::u32, false}});
    if (!version) return version;
    auto out = add_sections(*version, v);
    if (!out) return out;
    auto it = v.find("workspaces");
    // The result holds an array even when the file has no workspaces or null, so it can be walked
    // without a null check.
    json list = json::array();
    if (it != v.end() && !it->is_null()) {
        auto w = read_workspaces(*it);
        if (!w) return w;
        list = *w;
    }
    (*out)["workspaces"] = list;
    return out;
}

Result<json> read_health(const json& v) {
    // Only the presence and type of `ok` are checked; a false value reads without error and is
    // left for the caller to judge.
    auto ok = read_flat(v, "OrchestratorHealth", {{"ok", T::boolean, true}, {"workspaceCount", T::u64, false}});
    if (!ok) return ok;
    return add_sections(*ok, v);
}

// Keys that are absent or null are left out rather than set to null, so {} gives {}.
Result<json> read_workspace_list(const json& v) {
    if (!v.is_object()) return err(invalid_type(v, "struct OrchestratorWorkspaceList"));
    json out = json::object();
    if (auto it = v.find("workspaces"); it != v.end() && !it->is_null()) {
        auto w = read_workspaces(*it);
        if (!w) return w;
        out["workspaces"] = *w;
    }
    if (auto it = v.find("activeId"); it != v.end() && !it->is_null()) {
        if (!it->is_string()) return err(invalid_type(*it, "a string"));
        out["activeId"] = *it;
    }
    return out;
}

// Nothing is required, because write_orchestrator_auth stores null for a missing user name or
// password.
Result<json> read_auth_file(const json& v) {
    return read_flat(v, "OrchestratorAuthFile",
                     {{"opencodeUsername", T::text, false}, {"opencodePassword", T::text, false},
                      {"projectDir", T::text, false}, {"updatedAt", T::u64, false}});
}

std::optional<json> read_orchestrator_state(const std::string& data_dir) {
    auto text = read_file_if_exists(fs::path(data_dir) / kStateFileName);
    // The outer result is a failed read, the inner one a missing file. These, bad JSON and a wrong
    // shape all look the same to the caller.
    if (!text || !*text) return std::nullopt;
    auto doc = parse_json_strict(**text);
    if (!doc) return std::nullopt;
    auto state = read_state_file(*doc);
    if (!state) return std::nullopt;
    return *state;
}

std::optional<json> parse_orchestrator_auth_file(const std::string& text) {
    auto doc = parse_json_strict(text);
    if (!doc) return std::nullopt;
    auto auth = read_auth_file(*doc);
    if (!auth) return std::nullopt;
    return *auth;
}

Result<void> write_orchestrator_auth(const std::string& data_dir, const std::optional<std::string>& username,
                                     const std::optional<std::string>& password, const std::string& project_dir) {
    fs::path dir(data_dir);
    // The folder is made private before any credential goes into it; if that fails, no file is
    // written.
    if (auto made = ensure_private_dir(dir); !made) return made;
    json record = json::object();
    record["opencodeUsername"] = username ? json(*username) : json(nullptr);
    record["opencodePassword"] = password ? json(*password) : json(nullptr);
    record["projectDir"] = project_dir;
    record["updatedAt"] = now_ms();
    return write_file_atomic(dir / kAuthFileName, record.dump(2), 0600);
}

static Result<json> read_body(const std::string& body, Result<json> (*reader)(const json&)) {
    auto doc = parse_json_strict(body);
    // parse_json_strict has already put "Failed to read JSON: " in front; only the reader's error
    // below still needs it.
    if (!doc) return err(doc.error());
    auto r = reader(*doc);
    if (!r) return err("Failed to read JSON: " + r.error());
    return r;
}

static Result<json> read_workspace_response(const json& v) {
    if (!v.is_object()) return err(invalid_type(v, "struct OrchestratorWorkspaceResponse"));
    auto it = v.find("workspace");
    // Only an absent key is reported here; a null reaches read_workspace and fails there as a
    // wrong type.
    if (it == v.end()) return err("missing field `workspace`");
    return read_workspace(*it);
}

// Unwraps the record to its bare boolean. The field is required and type-checked, so get<bool>()
// in parse_orchestrator_dispose_response has a boolean to read.
static Result<json> read_dispose_response(const json& v) {
    auto r = read_flat(v, "OrchestratorDisposeResponse", {{"disposed", T::boolean, true}});
    if (!r) return r;
    return (*r)["disposed"];
}

Result<json> parse_orchestrator_workspace_response(const std::string& body) {
    return read_body(body, read_workspace_response);
}

Result<bool> parse_orchestrator_dispose_response(const std::string& body) {
    auto r = read_body(body, read_dispose_response);
    if (!r) return err(r.error());
    return r->get<bool>();
}

}  // namespace corvina::orchestrator
