// Export, import and shared bundles (formats in archive.h).
//
//   GET  /workspace/:w/export?sensitive=exclude|include
//   POST /workspace/:w/import
//   POST /share/bundles/publish  {payload, bundleType, name?} -> {ok, id, url, bundleType, name}
//        with TARNWELL_SHARE_SERVICE_URL and TARNWELL_SHARE_PUBLISH_TOKEN set, the
//        bundle is published to that share service (POST /api/bundles with the
//        token) and its link is the service's; otherwise it is kept by this
//        server under <data dir>/bundles and served, without a token, at
//        GET /b/<id> and GET /b/<id>/data
//   POST /share/bundles/fetch    {bundleUrl, timeoutMs?} -> the bundle's JSON
//        bundles of this server are read from its store; other addresses are
//        fetched only from loopback hosts or the origins listed in
//        TARNWELL_SHARE_ALLOWED_ORIGINS (comma-separated), so a client cannot
//        make the server reach arbitrary hosts
#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "common/tokens.h"
#include "tarnwell-server/archive.h"
#include "tarnwell-server/config_files.h"
#include "util/secret_files.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwell {

namespace {

constexpr size_t max_bundle = 5 * 1024 * 1024;

// Collects (and with `drop` removes) values under secret-looking keys.
void sensitive_values(json& value, const std::string& path, bool drop, json& warnings) {
    for (const auto& found : corvina::secret_values(value, path, drop))
        warnings.push_back(json{{"id", found.path}, {"label", found.path}, {"detail", "可能包含密钥（" + found.key + "）"}});
}

// A plugin given by a file URL or an absolute path names a folder of this
// machine only.
bool local_plugin_entry(const json& entry) {
    const json& e = entry.is_array() && !entry.empty() ? entry[0] : entry;
    if (!e.is_string()) return false;
    std::string text = companion::trim(e.get<std::string>());
    return text.rfind("file:", 0) == 0 || text.rfind("/", 0) == 0 || text.rfind("~", 0) == 0 ||
           (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
            (text[2] == '/' || text[2] == '\\'));
}

// Leaves out what names folders of this machine: the settings' authorised
// roots and plugins loaded from local folders.
void drop_local_paths(json& opencode, json& tarnwell) {
    if (tarnwell.is_object()) tarnwell.erase("authorizedRoots");
    if (!opencode.is_object()) return;
    auto plugins = opencode.find("plugin");
    if (plugins == opencode.end() || !plugins->is_array()) return;
    json kept = json::array();
    for (const auto& entry : *plugins)
        if (!local_plugin_entry(entry)) kept.push_back(entry);
    if (kept.empty()) opencode.erase("plugin");
    else *plugins = std::move(kept);
}

// A file that may travel in an export or a bundle: not in a folder of its
// own kind or of local state, not a lock file (secret files are the caller's
// to hold back).
bool portable_file(const fs::path& rel) {
    static const char* const skipped_dirs[] = {"skills", "skill", "commands", "command", "node_modules", "tarnwell", ".git"};
    auto first = *rel.begin();
    for (const char* d : skipped_dirs)
        if (first == d) return false;
    for (const auto& part : rel)
        if (part == "node_modules" || part == ".git") return false;
    std::string name = rel.filename().string();
    return name != "tarnwell.json" && name != "package-lock.json" && name != "bun.lock" && name != "bun.lockb";
}

// The configuration files of OpenCode below .opencode, whose secret values
// are the sensitive decision's rather than a reason to hold the file back.
bool opencode_config_file(const std::string& path) {
    return path == ".opencode/opencode.json" || path == ".opencode/opencode.jsonc";
}

// The portable files; those the shared rule marks by path or content go to
// `withheld` [{path, reason}] instead, unless `include` names them.
json portable_files(const Workspace& w, const std::vector<std::string>& include, json& withheld) {
    json files = json::array();
    fs::path root = w.path / ".opencode";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator() && files.size() < 200;
         it.increment(ec)) {
        fs::path rel = it->path().lexically_relative(root);
        if (it->is_directory(ec) && !portable_file(rel)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec) || !it->is_regular_file(ec) || !portable_file(rel) || it->file_size(ec) > 256 * 1024) continue;
        auto text = companion::read_file_if_exists(it->path());
        if (!text || !*text) continue;
        std::string path = ".opencode/" + rel.generic_string();
        auto reason = corvina::secret_path_reason(path);
        if (!reason && !opencode_config_file(path)) reason = corvina::secret_content_reason(**text);
        if (reason && std::find(include.begin(), include.end(), path) == include.end()) {
            withheld.push_back(json{{"path", path}, {"reason", *reason}});
            continue;
        }
        if (!companion::is_valid_utf8(**text)) continue;
        files.push_back(json{{"path", path}, {"content", **text}});
    }
    return files;
}

companion::Outcome<json> build_export(const Workspace& w, const std::vector<std::string>& include) {
    auto project = read_config_object(*opencode_config_path(ConfigScope::project, w.path));
    if (!project) return companion::fail(project.error());
    auto settings = read_settings(w.path);
    if (!settings) return companion::fail(settings.error());
    json skills = json::array();
    for (const auto& skill : list_skills(ConfigScope::project, w.path)) {
        auto text = companion::read_file_if_exists(skill.file);
        skills.push_back(json{{"name", skill.name},
                              {"description", skill.description},
                              {"trigger", skill.trigger},
                              {"content", text && *text ? **text : ""}});
    }
    json commands = json::array();
    for (auto& c : list_commands(CommandScope::workspace, w.path)) {
        c.erase("scope");
        c.erase("path");
        commands.push_back(std::move(c));
    }
    json withheld = json::array();
    json files = portable_files(w, include, withheld);
    json opencode = std::move(*project);
    json tarnwell = std::move(*settings);
    drop_local_paths(opencode, tarnwell);
    return json{{"schemaVersion", 1},
                {"exportedAt", companion::now_ms()},
                {"workspace", {{"id", w.id}, {"name", w.name}}},
                {"opencode", opencode},
                {"tarnwell", tarnwell},
                {"skills", skills},
                {"commands", commands},
                {"files", files},
                {"withheld", withheld}};
}

void export_workspace(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    std::string mode = call.query("sensitive");
    if (!mode.empty() && mode != "exclude" && mode != "include")
        return reply_error(call, 400, "invalid_request", "sensitive must be exclude or include");
    std::vector<std::string> include;
    for (size_t i = 0, n = call.req.get_param_value_count("include"); i < n; ++i)
        include.push_back(call.req.get_param_value("include", i));
    auto exported = build_export(*w, include);
    if (!exported) return reply_error(call, 422, "invalid_workspace_config", exported.error());
    json warnings = json::array();
    sensitive_values((*exported)["opencode"], "opencode", mode == "exclude", warnings);
    sensitive_values((*exported)["tarnwell"], "tarnwell", mode == "exclude", warnings);
    // OpenCode's configuration files travel as text too: comments included.
    for (auto& file : (*exported)["files"]) {
        const std::string path = file["path"];
        if (!opencode_config_file(path)) continue;
        auto scrubbed = corvina::secret_values_in_text(file["content"].get<std::string>(), path, mode == "exclude");
        if (!scrubbed) return reply_error(call, 422, "invalid_workspace_config", path + ": " + scrubbed.error());
        for (const auto& found : scrubbed->found)
            warnings.push_back(json{{"id", found.path}, {"label", found.path}, {"detail", "可能包含密钥（" + found.key + "）"}});
        if (mode == "exclude") file["content"] = std::move(scrubbed->text);
    }
    if (mode.empty() && !warnings.empty())
        return reply_error(call, 409, "workspace_export_requires_decision",
                           "This workspace holds sensitive configuration; choose to include or exclude it",
                           json{{"warnings", warnings}});
    reply(call, 200, *exported);
}

void import_workspace(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    auto plan = plan_import(*w, *body, false);
    if (!plan) return reply_error(call, 400, "invalid_request", plan.error());
    if (companion::bool_or(*body, "check", false))
        return reply(call, 200, json{{"ok", true}, {"check", {{"consent", plan->consent}, {"skipped", plan->skipped}}}});
    if (auto missing = unagreed(*plan, *body); !missing.empty()) return reply_consent_needed(call, *plan, missing);
    auto applied = apply_import(s, *w, *plan);
    if (!applied) return reply_error(call, 500, "write_failed", applied.error());
    reply(call, 200, json{{"ok", true}, {"imported", *applied}});
}

// A published workspace profile carries a portable configuration only,
// whoever built it: no secret files and no folders of this machine.
void strip_profile(json& payload, const std::vector<std::string>& include) {
    auto w = payload.find("workspace");
    if (w == payload.end() || !w->is_object()) return;
    json none = json::object();
    auto opencode = w->find("opencode");
    auto tarnwell = w->find("tarnwell");
    drop_local_paths(opencode != w->end() ? *opencode : none, tarnwell != w->end() ? *tarnwell : none);
    auto files = w->find("files");
    if (files == w->end() || !files->is_array()) return;
    json kept = json::array();
    for (auto& file : *files) {
        std::string path = file.is_object() ? companion::text_or(file, "path") : "";
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string content = file.is_object() ? companion::text_or(file, "content") : "";
        auto reason = corvina::secret_path_reason(path);
        if (!reason && !opencode_config_file(path)) reason = corvina::secret_content_reason(content);
        if (!reason || std::find(include.begin(), include.end(), path) != include.end()) kept.push_back(std::move(file));
    }
    *files = std::move(kept);
}

fs::path bundle_store(const Services& s) { return s.config.data_dir / "bundles"; }

bool bundle_id_ok(const std::string& id) {
    return id.size() == 24 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string public_base(const Call& call, const Services& s) {
    std::string host = call.req.get_header_value("Host");
    bool plain = !host.empty() && host.size() < 256 &&
                 host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") == std::string::npos;
    return "http://" + (plain ? host : "127.0.0.1:" + std::to_string(s.config.port));
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? companion::trim(v) : "";
}

// Publishes to the configured share service; false when none is configured.
bool publish_to_share_service(Call& call, const json& payload, const std::string& type, const std::string& name) {
    std::string base = env_text("TARNWELL_SHARE_SERVICE_URL");
    std::string token = env_text("TARNWELL_SHARE_PUBLISH_TOKEN");
    if (base.empty() || token.empty()) return false;
    auto url = companion::parse_url(base);
    if (!url) {
        reply_error(call, 500, "share_service_misconfigured", "TARNWELL_SHARE_SERVICE_URL: " + url.error());
        return true;
    }
    auto client = companion::make_client(*url, std::chrono::milliseconds(5000), std::chrono::milliseconds(20000));
    json body{{"payload", payload}, {"bundleType", type}, {"name", name}};
    auto res = client->Post((url->path + "/api/bundles").c_str(), httplib::Headers{{"Authorization", "Bearer " + token}},
                            companion::compact_json(body), "application/json");
    if (!res) {
        reply_error(call, 502, "share_service_unreachable", "The share service is unreachable: " + httplib::to_string(res.error()));
        return true;
    }
    auto answer = companion::parse_json(res->body);
    if (res->status < 200 || res->status >= 300 || !answer || !answer->is_object()) {
        std::string message = answer && answer->is_object() ? companion::text_or(*answer, "message") : "";
        reply_error(call, 502, "share_publish_failed",
                    "The share service answered " + std::to_string(res->status) + (message.empty() ? "" : ": " + message));
        return true;
    }
    std::string link = companion::text_or(*answer, "url");
    if (link.empty()) {
        reply_error(call, 502, "share_publish_failed", "The share service gave no link");
        return true;
    }
    reply(call, 200, json{{"ok", true}, {"id", companion::text_or(*answer, "id")}, {"url", link}, {"bundleType", type}, {"name", name}});
    return true;
}

void publish(Call& call, Services& s) {
    auto body = body_object(call);
    if (!body) return;
    auto payload = body->find("payload");
    if (payload == body->end() || !payload->is_object()) return reply_error(call, 400, "invalid_request", "payload must be an object");
    std::string type = companion::trim(companion::text_or(*body, "bundleType"));
    if (type.empty()) return reply_error(call, 400, "invalid_request", "bundleType is required");
    std::string payload_type = companion::text_or(*payload, "type", type);
    if (payload_type != type) return reply_error(call, 400, "invalid_request", "bundleType does not match the payload's type");
    if (type == "workspace-profile") {
        // Files the rule holds back go only when the user included them one by one.
        std::vector<std::string> include;
        if (auto list = body->find("includeFiles"); list != body->end() && list->is_array())
            for (const auto& item : *list)
                if (item.is_string()) include.push_back(item.get<std::string>());
        strip_profile(*payload, include);
    }
    std::string text = companion::compact_json(*payload);
    if (text.size() > max_bundle) return reply_error(call, 413, "bundle_too_large", "The bundle is larger than 5 MB");
    std::string name = companion::trim(companion::text_or(*body, "name", companion::text_or(*payload, "name")));
    if (publish_to_share_service(call, *payload, type, name)) return;
    std::string id = companion::random_hex(12);
    if (auto w = companion::write_file_atomic(bundle_store(s) / (id + ".json"), text, 0600); !w)
        return reply_error(call, 500, "write_failed", w.error());
    std::string url = public_base(call, s) + "/b/" + id;
    reply(call, 200, json{{"ok", true}, {"id", id}, {"url", url}, {"bundleType", type}, {"name", name}});
}

void serve_bundle(Call& call, Services& s) {
    const std::string& id = call.param("id");
    if (!bundle_id_ok(id)) return reply_error(call, 404, "bundle_not_found", "No such bundle");
    auto text = companion::read_file_if_exists(bundle_store(s) / (id + ".json"));
    if (!text || !*text) return reply_error(call, 404, "bundle_not_found", "No such bundle");
    call.res.status = 200;
    call.res.set_content(**text, "application/json");
}

bool origin_allowed(const companion::Url& url) {
    if (companion::is_loopback_host(url.host)) return true;
    const char* allowed = std::getenv("TARNWELL_SHARE_ALLOWED_ORIGINS");
    if (!allowed) return false;
    for (const auto& origin : companion::split_list({allowed}))
        if (auto parsed = companion::parse_url(origin); parsed && parsed->origin() == url.origin()) return true;
    return false;
}

// "/b/<id>" or "/b/<id>/data" -> id
std::string local_bundle_id(const companion::Url& url) {
    auto parts = split_target(url.path);
    if ((parts.size() == 2 || (parts.size() == 3 && parts[2] == "data")) && parts[0] == "b") return parts[1];
    return "";
}

void fetch(Call& call, Services& s) {
    auto body = body_object(call);
    if (!body) return;
    auto url = companion::parse_url(companion::text_or(*body, "bundleUrl"));
    if (!url) return reply_error(call, 400, "invalid_request", "bundleUrl: " + url.error());
    std::string id = local_bundle_id(*url);
    if (bundle_id_ok(id)) {
        auto text = companion::read_file_if_exists(bundle_store(s) / (id + ".json"));
        if (text && *text) {
            call.res.status = 200;
            return call.res.set_content(**text, "application/json");
        }
    }
    if (!origin_allowed(*url)) return reply_error(call, 403, "bundle_origin_not_allowed", "This server does not fetch bundles from " + url->origin());
    int timeout = 20000;
    if (auto t = body->find("timeoutMs"); t != body->end() && t->is_number() && t->get<double>() > 0)
        timeout = std::min(timeout, static_cast<int>(t->get<double>()));
    auto client = companion::make_client(*url, std::chrono::milliseconds(std::min(timeout, 5000)), std::chrono::milliseconds(timeout));
    std::string target = companion::trim(companion::text_or(*body, "bundleUrl"));
    size_t path_start = target.find('/', target.find("://") + 3);
    std::string data;
    auto res = client->Get(path_start == std::string::npos ? "/" : target.substr(path_start).c_str(),
                           httplib::Headers{{"Accept", "application/json"}}, [&](const char* d, size_t n) {
                               data.append(d, n);
                               return data.size() <= max_bundle;
                           });
    if (!res) return reply_error(call, 502, "bundle_fetch_failed", "Failed to load bundle: " + httplib::to_string(res.error()));
    if (res->status < 200 || res->status >= 300)
        return reply_error(call, 502, "bundle_fetch_failed", "The bundle host answered " + std::to_string(res->status));
    auto parsed = companion::parse_json(data);
    if (!parsed || !parsed->is_object()) return reply_error(call, 502, "bundle_fetch_failed", "The bundle is not a JSON object");
    reply(call, 200, *parsed);
}

}  // namespace

void add_archive_routes(Router& r, Services& s) {
    r.add("GET", "/workspace/:w/export", [&s](Call& c) { export_workspace(c, s); });
    r.add("POST", "/workspace/:w/import", [&s](Call& c) { import_workspace(c, s); });
    r.add("POST", "/share/bundles/publish", [&s](Call& c) { publish(c, s); });
    r.add("POST", "/share/bundles/fetch", [&s](Call& c) { fetch(c, s); });
    r.add("GET", "/b/:id", [&s](Call& c) { serve_bundle(c, s); });
    r.add("GET", "/b/:id/data", [&s](Call& c) { serve_bundle(c, s); });
}

}  // namespace tarnwell
