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
#include "common/process.h"
#include "common/tokens.h"
#include "tarnwell-server/archive.h"
#include "tarnwell-server/config_files.h"
#include "util/portable_plugins.h"
#include "util/secret_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace tarnwell {

namespace {

constexpr size_t max_bundle = 5 * 1024 * 1024;

std::string secret_reason(const corvina::SecretValue& found) { return "可能包含密钥（" + found.key + "）"; }

json warning_of(const corvina::SecretValue& found) {
    return json{{"id", found.path}, {"label", found.path}, {"detail", secret_reason(found)}};
}

bool listed(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// What names one redacted value (a secret or a path of this machine) that the
// user includes one by one: a digest of its kind, where it stands and what it
// is, keyed by a secret of this process. The panel that offers it never holds
// the value, and a value that changed after it was shown answers to another
// name, so what goes is only ever what the user saw.
// A value in a top configuration file is named as the same member of the
// merged `opencode` object: a preview lists the files' values, while a
// published profile carries the object alone.
std::string value_token(std::string_view kind, const corvina::SecretValue& found) {
    static const std::string key = companion::random_hex(32);
    std::string place = found.path;
    for (std::string_view top : {"opencode.jsonc", "opencode.json"})
        if (place.size() > top.size() && place.compare(0, top.size(), top) == 0 && (place[top.size()] == '.' || place[top.size()] == ' ')) {
            place = "opencode" + place.substr(top.size());
            break;
        }
    return companion::sha256_hex(key + '\0' + std::string(kind) + '\0' + place + '\0' + found.value).substr(0, 32);
}

constexpr std::string_view kSecretKind = "secret";
constexpr std::string_view kPathKind = "path";

// The single values a request includes, by their tokens; with `seen` the
// values found are noted in it: the redacted ones in "redacted" (secrets,
// [{item, reason, token}]) or the caller's list (paths), the included ones in
// "includedValues" [{item, token}].
struct ValueChoice {
    std::vector<std::string> tokens;
    json* seen = nullptr;

    corvina::KeepValue keep(std::string_view kind) const {
        return [this, kind](const corvina::SecretValue& found) { return listed(tokens, value_token(kind, found)); };
    }

    // Named as it was while redacted: a path with the path itself, a secret by where it stands only.
    void note_included(std::string_view kind, const corvina::SecretValue& found) const {
        std::string item = kind == kPathKind ? found.path + " " + found.key : found.path;
        if (seen) (*seen)["includedValues"].push_back(json{{"item", std::move(item)}, {"token", value_token(kind, found)}});
    }

    // A secret value found: a warning, and when redacting, redacted or included.
    void note_secret(const corvina::SecretValue& found, bool redact, json& warnings) const {
        warnings.push_back(warning_of(found));
        if (!redact || !seen) return;
        if (found.kept) note_included(kSecretKind, found);
        else (*seen)["redacted"].push_back(json{{"item", found.path}, {"reason", secret_reason(found)}, {"token", value_token(kSecretKind, found)}});
    }
};

// Collects (and with `redact` replaces, but the values `choice` includes) the
// secret values of a configuration.
void sensitive_values(json& value, const std::string& path, bool redact, const ValueChoice& choice, json& warnings) {
    for (const auto& found : corvina::secret_values(value, path, redact, choice.keep(kSecretKind))) choice.note_secret(found, redact, warnings);
}

// The application's own plugin entries on this machine: the file URL of the
// scheduler plugin shipped beside this program, when there is one.
const std::vector<std::string>& own_plugin_entries() {
    static const std::vector<std::string> entries = [] {
        std::error_code ec;
        fs::path dir = fs::path(companion::self_dir()) / "plugins" / corvina::kBundledPluginName;
        if (!fs::is_regular_file(dir / "package.json", ec)) return std::vector<std::string>{};
        fs::path resolved = fs::weakly_canonical(dir, ec);
        return std::vector<std::string>{corvina::file_url(ec ? dir : resolved)};
    }();
    return entries;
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
        if (part == "node_modules" || corvina::folded_for_match(part.string()) == ".git") return false;
    std::string name = rel.filename().string();
    return name != "tarnwell.json" && name != "package-lock.json" && name != "bun.lock" && name != "bun.lockb";
}

// The project's top configuration files, carried under their own names.
bool top_config_file(const std::string& path) { return is_project_config_name(path); }

// The configuration files of OpenCode (the top ones and those below
// .opencode), whose secret values are the sensitive decision's rather than a
// reason to hold the file back.
bool opencode_config_file(const std::string& path) {
    return top_config_file(path) || path == ".opencode/opencode.json" || path == ".opencode/opencode.jsonc";
}

// Whether the carried files hold a top configuration file: the `opencode`
// object is then only their merged view, and its secrets and paths are told
// once, by the files.
bool carries_top_files(const json& workspace) {
    auto files = workspace.find("files");
    if (files == workspace.end() || !files->is_array()) return false;
    return std::any_of(files->begin(), files->end(),
                       [](const json& file) { return file.is_object() && top_config_file(companion::text_or(file, "path")); });
}

// Why a text stays on this machine, or none: the shared rule on its path
// and (but for OpenCode's configuration) its content, and a file with other
// names, which may be a secret file under one of them.
std::optional<std::string> held_back(const fs::path* file, const std::string& path, const std::string& content) {
    struct stat st {};
    if (file && ::lstat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) return std::string(corvina::kHardLinkReason);
    if (auto reason = corvina::secret_path_reason(path)) return reason;
    if (opencode_config_file(path)) return std::nullopt;
    return corvina::secret_content_reason(content);
}

// The portable files; those the shared rule marks go to `withheld`
// [{path, reason}] instead, unless `include` names them.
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
        if (auto reason = held_back(&it->path(), path, **text); reason && !listed(include, path)) {
            withheld.push_back(json{{"path", path}, {"reason", *reason}});
            continue;
        }
        if (!companion::is_valid_utf8(**text)) continue;
        files.push_back(json{{"path", path}, {"content", **text}});
    }
    return files;
}

// A configuration's plugins with no path of this machine in them; the
// entries left out are noted in `not_carried` [{item, reason}].
corvina::PluginPlace plugin_place(const Workspace& w, const std::string& config_dir, const json& files) {
    return corvina::PluginPlace{w.path, config_dir, own_plugin_entries(), [&files](const std::string& rel) {
                                    for (const auto& f : files)
                                        if (f.is_object() && companion::text_or(f, "path") == rel) return true;
                                    return false;
                                }};
}

void note_not_carried(const std::vector<std::string>& specs, json& not_carried) {
    for (const auto& spec : specs)
        not_carried.push_back(json{{"item", "插件 " + spec}, {"reason", "本机插件文件，不在共享的工作区文件中，不会放入"}});
}

constexpr const char* kLocalPathReason = "本机路径，不会放入";

// The absolute paths of this machine in the carried configuration (the
// objects and OpenCode's configuration files), replaced where they stand but
// those `choice` includes; with `not_carried` each replaced one is noted
// there, with the token that includes it.
void without_local_paths(json& workspace, json* not_carried, const ValueChoice& choice) {
    auto note = [&](const corvina::SecretValue& found) {
        if (found.kept) choice.note_included(kPathKind, found);
        else if (not_carried)
            not_carried->push_back(json{{"item", found.path + " " + found.key}, {"reason", kLocalPathReason}, {"token", value_token(kPathKind, found)}});
    };
    const bool object_noted = !carries_top_files(workspace);
    const auto keep = choice.keep(kPathKind);
    for (const char* key : {"opencode", "tarnwell"})
        if (auto it = workspace.find(key); it != workspace.end() && it->is_object())
            for (const auto& found : corvina::local_paths(*it, key, true, keep))
                if (object_noted || std::string(key) != "opencode") note(found);
    auto files = workspace.find("files");
    if (files == workspace.end() || !files->is_array()) return;
    for (auto& file : *files) {
        if (!file.is_object() || !opencode_config_file(companion::text_or(file, "path"))) continue;
        auto content = file.find("content");
        if (content == file.end() || !content->is_string()) continue;
        if (auto paths = corvina::local_paths_in_text(content->get<std::string>(), companion::text_or(file, "path"), true, keep)) {
            for (const auto& found : paths->found) note(found);
            *content = std::move(paths->text);
        }
    }
}

// The project's top configuration files, each under its own name with its
// own text (comments kept), as OpenCode reads them; what the shared rule
// marks goes to `withheld` unless `include` names it.
json top_files(const Workspace& w, const std::vector<std::string>& include, json& withheld) {
    json files = json::array();
    for (const char* name : kProjectConfigNames) {
        fs::path file = w.path / name;
        std::error_code ec;
        if (fs::is_symlink(file, ec) || !fs::is_regular_file(file, ec)) continue;
        auto text = companion::read_file_if_exists(file);
        if (!text || !*text) continue;
        if (auto reason = held_back(&file, name, **text); reason && !listed(include, name)) {
            withheld.push_back(json{{"path", name}, {"reason", *reason}});
            continue;
        }
        if (companion::is_valid_utf8(**text)) files.push_back(json{{"path", name}, {"content", **text}});
    }
    return files;
}

companion::Outcome<json> build_export(const Workspace& w, const std::vector<std::string>& include, const ValueChoice& choice) {
    // Both top files, as OpenCode merges them: a setting of opencode.json
    // beside opencode.jsonc is not left behind. Each travels under its own
    // name; `opencode` is their merged view, for readers of that object.
    auto project = read_project_config(w.path);
    if (!project) return companion::fail(project.error());
    auto settings = read_settings(w.path);
    if (!settings) return companion::fail(settings.error());
    json withheld = json::array();
    // Skills and commands are texts that leave too: the same rule holds them back.
    json skills = json::array();
    for (const auto& skill : list_skills(ConfigScope::project, w.path)) {
        auto text = companion::read_file_if_exists(skill.file);
        std::string content = text && *text ? **text : "";
        std::string path = skill.file.lexically_relative(w.path).generic_string();
        if (auto reason = held_back(&skill.file, path, content); reason && !listed(include, path)) {
            withheld.push_back(json{{"path", path}, {"reason", *reason}});
            continue;
        }
        skills.push_back(json{{"name", skill.name}, {"description", skill.description}, {"trigger", skill.trigger}, {"content", content}});
    }
    json commands = json::array();
    for (auto& c : list_commands(CommandScope::workspace, w.path)) {
        std::string path = companion::text_or(c, "path");
        fs::path file = w.path / path;
        auto text = companion::read_file_if_exists(file);
        if (auto reason = held_back(&file, path, text && *text ? **text : companion::compact_json(c)); reason && !listed(include, path)) {
            withheld.push_back(json{{"path", path}, {"reason", *reason}});
            continue;
        }
        c.erase("scope");
        c.erase("path");
        commands.push_back(std::move(c));
    }
    json files = top_files(w, include, withheld);
    for (auto& file : portable_files(w, include, withheld)) files.push_back(std::move(file));
    json opencode = std::move(project->merged);
    json tarnwell = std::move(*settings);
    if (tarnwell.is_object()) tarnwell.erase("authorizedRoots");
    json not_carried = json::array();
    auto object_left_out = corvina::portable_plugins(opencode, plugin_place(w, "", files));
    if (!carries_top_files(json{{"files", files}})) note_not_carried(object_left_out, not_carried);
    for (auto& file : files) {
        const std::string path = file["path"];
        if (!opencode_config_file(path)) continue;
        // Text that is no JSON5 is refused by the sensitive check that follows.
        auto portable = corvina::portable_plugins_in_text(file["content"].get<std::string>(), plugin_place(w, top_config_file(path) ? "" : ".opencode", files));
        if (!portable) continue;
        note_not_carried(portable->left_out, not_carried);
        file["content"] = std::move(portable->text);
    }
    json exported{{"opencode", std::move(opencode)}, {"tarnwell", std::move(tarnwell)}, {"files", std::move(files)}};
    without_local_paths(exported, &not_carried, choice);
    opencode = std::move(exported["opencode"]);
    tarnwell = std::move(exported["tarnwell"]);
    files = std::move(exported["files"]);
    return json{{"schemaVersion", 1},
                {"exportedAt", companion::now_ms()},
                {"workspace", {{"id", w.id}, {"name", w.name}}},
                {"opencode", opencode},
                {"tarnwell", tarnwell},
                {"skills", skills},
                {"commands", commands},
                {"files", files},
                {"withheld", withheld},
                {"notCarried", not_carried}};
}

// The secret values of a workspace's carried configuration: the objects and
// OpenCode's configuration files below .opencode, comments included; with
// `redact` replaced where they stand, but those `choice` includes. An error
// names a file that is no JSON5.
companion::Outcome<json> sensitive_configuration(json& workspace, bool redact, const ValueChoice& choice) {
    json warnings = json::array();
    const bool object_told = !carries_top_files(workspace);
    for (const char* key : {"opencode", "tarnwell"})
        if (auto it = workspace.find(key); it != workspace.end() && it->is_object()) {
            if (object_told || std::string(key) != "opencode") {
                sensitive_values(*it, key, redact, choice, warnings);
                continue;
            }
            // Told by the files: still replaced here, but named once.
            json told_by_files = json::array();
            const ValueChoice quiet{choice.tokens, nullptr};
            sensitive_values(*it, key, redact, quiet, told_by_files);
        }
    auto files = workspace.find("files");
    if (files == workspace.end() || !files->is_array()) return warnings;
    for (auto& file : *files) {
        if (!file.is_object() || !file.contains("content") || !file["content"].is_string()) continue;
        const std::string path = companion::text_or(file, "path");
        if (!opencode_config_file(path)) continue;
        auto scrubbed = corvina::secret_values_in_text(file["content"].get<std::string>(), path, redact, choice.keep(kSecretKind));
        if (!scrubbed) return companion::fail(path + ": " + scrubbed.error());
        for (const auto& found : scrubbed->found) choice.note_secret(found, redact, warnings);
        if (redact) file["content"] = std::move(scrubbed->text);
    }
    return warnings;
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
    // Single values go the same way, by the tokens an earlier export gave them.
    json seen{{"redacted", json::array()}, {"includedValues", json::array()}};
    ValueChoice choice{{}, &seen};
    for (size_t i = 0, n = call.req.get_param_value_count("includeValue"); i < n; ++i)
        choice.tokens.push_back(call.req.get_param_value("includeValue", i));
    auto exported = build_export(*w, include, choice);
    if (!exported) return reply_error(call, 422, "invalid_workspace_config", exported.error());
    auto warnings = sensitive_configuration(*exported, mode == "exclude", choice);
    if (!warnings) return reply_error(call, 422, "invalid_workspace_config", warnings.error());
    if (mode.empty() && !warnings->empty())
        return reply_error(call, 409, "workspace_export_requires_decision",
                           "This workspace holds sensitive configuration; choose to include or exclude it",
                           json{{"warnings", *warnings}});
    (*exported)["redacted"] = std::move(seen["redacted"]);
    (*exported)["includedValues"] = std::move(seen["includedValues"]);
    reply(call, 200, *exported);
}

// The shipped scheduler plugin travels by its name (see build_export): in
// what comes in, that name becomes this machine's copy, in the configuration
// object and in carried configuration files alike. That copy is the
// application's own code, which asks for no one's consent: it is added to
// what the user agreed to.
void resolve_bundled_plugins(json& payload) {
    if (own_plugin_entries().empty() || !payload.is_object()) return;
    const std::string& own = own_plugin_entries().front();
    bool resolved = false;
    if (auto opencode = payload.find("opencode"); opencode != payload.end()) resolved |= corvina::resolve_bundled_plugin(*opencode, own);
    if (auto files = payload.find("files"); files != payload.end() && files->is_array())
        for (auto& file : *files) {
            if (!file.is_object() || !opencode_config_file(companion::text_or(file, "path"))) continue;
            auto content = file.find("content");
            if (content == file.end() || !content->is_string()) continue;
            std::string text = corvina::resolve_bundled_plugin_in_text(content->get<std::string>(), own);
            resolved |= text != content->get<std::string>();
            *content = std::move(text);
        }
    if (!resolved) return;
    json& trust = payload["trust"];
    if (trust.is_null()) trust = json::array();
    if (trust.is_array()) trust.push_back("Plugin " + own);
}

void import_workspace(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    resolve_bundled_plugins(*body);
    auto plan = plan_import(*w, *body, false);
    if (!plan) return reply_error(call, 400, "invalid_request", plan.error());
    if (companion::bool_or(*body, "check", false))
        return reply(call, 200, json{{"ok", true}, {"check", {{"consent", plan->consent}, {"skipped", plan->skipped}}}});
    if (auto missing = unagreed(*plan, *body); !missing.empty()) return reply_consent_needed(call, *plan, missing);
    auto applied = apply_import(s, *w, *plan);
    if (!applied) return reply_error(call, 500, "write_failed", applied.error());
    reply(call, 200, json{{"ok", true}, {"imported", *applied}});
}

// A published bundle carries a portable configuration only, whoever built
// it: no secret file, skill or command (but those the request lists in
// "includeFiles"), no secret value in the configuration unless the request
// says "sensitive": "include", no folder of this machine. The name of a
// skill that stays home, when the bundle is that one skill; none otherwise.
std::optional<std::string> strip_bundle(json& payload, const std::string& type, const std::vector<std::string>& include,
                                        bool keep_values, const ValueChoice& choice) {
    // The skills of a bundle, by where they would lie in a workspace.
    auto keep_skill = [&](const json& skill) {
        std::string name = skill.is_object() ? companion::text_or(skill, "name") : "";
        std::string path = ".opencode/skills/" + name + "/SKILL.md";
        std::string content = skill.is_object() ? companion::text_or(skill, "content") : "";
        return !held_back(nullptr, path, content) || listed(include, path);
    };
    auto filter = [](json& list, const std::function<bool(const json&)>& keep) {
        if (!list.is_array()) return;
        json kept = json::array();
        for (auto& item : list)
            if (keep(item)) kept.push_back(std::move(item));
        list = std::move(kept);
    };
    if (type == "skill") {
        json one = {{"name", companion::text_or(payload, "name")}, {"content", companion::text_or(payload, "content")}};
        if (!keep_skill(one)) return companion::text_or(payload, "name");
        return std::nullopt;
    }
    if (type == "skills-set") {
        if (auto skills = payload.find("skills"); skills != payload.end()) filter(*skills, keep_skill);
        return std::nullopt;
    }
    auto w = payload.find("workspace");
    if (type != "workspace-profile" || w == payload.end() || !w->is_object()) return std::nullopt;
    for (const char* local : {"withheld", "notCarried", "redacted", "includedValues"}) w->erase(local);
    if (auto skills = w->find("skills"); skills != w->end()) filter(*skills, keep_skill);
    if (auto commands = w->find("commands"); commands != w->end())
        filter(*commands, [&](const json& c) {
            std::string name = c.is_object() ? companion::text_or(c, "name") : "";
            std::string path = ".opencode/commands/" + name + ".md";
            std::string text = c.is_object() ? companion::text_or(c, "description") + "\n" + companion::text_or(c, "template") : "";
            return !held_back(nullptr, path, text) || listed(include, path);
        });
    if (auto tarnwell = w->find("tarnwell"); tarnwell != w->end() && tarnwell->is_object()) tarnwell->erase("authorizedRoots");
    auto files = w->find("files");
    if (files != w->end() && files->is_array()) {
        filter(*files, [&](const json& file) {
            std::string path = file.is_object() ? companion::text_or(file, "path") : "";
            std::replace(path.begin(), path.end(), '\\', '/');
            std::string content = file.is_object() ? companion::text_or(file, "content") : "";
            // A profile is applied to a workspace by merging its configuration
            // object: the top files themselves, which would replace the
            // workspace's own, do not go with it.
            if (top_config_file(path)) return false;
            return !held_back(nullptr, path, content) || listed(include, path);
        });
    }
    // Plugins that name a folder: only the bundled one travels, by its name;
    // what an export named relative to its configuration file stays so.
    const corvina::PluginPlace place{"/nonexistent-workspace", "", own_plugin_entries(), [](const std::string&) { return true; }};
    const corvina::PluginPlace below{"/nonexistent-workspace", ".opencode", own_plugin_entries(), [](const std::string&) { return true; }};
    if (auto opencode = w->find("opencode"); opencode != w->end()) corvina::portable_plugins(*opencode, place);
    if (files != w->end() && files->is_array())
        for (auto& file : *files) {
            if (!file.is_object() || !opencode_config_file(companion::text_or(file, "path"))) continue;
            if (auto portable = corvina::portable_plugins_in_text(companion::text_or(file, "content"), below))
                file["content"] = std::move(portable->text);
        }
    without_local_paths(*w, nullptr, choice);
    if (!keep_values) (void)sensitive_configuration(*w, true, choice);
    return std::nullopt;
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
    // Texts the rule holds back go only when the user included them one by one.
    std::vector<std::string> include;
    if (auto list = body->find("includeFiles"); list != body->end() && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) include.push_back(item.get<std::string>());
    // So do single redacted values, by the tokens the export's preview gave them.
    ValueChoice choice;
    if (auto list = body->find("includeValues"); list != body->end() && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) choice.tokens.push_back(item.get<std::string>());
    std::string sensitive = companion::text_or(*body, "sensitive", "exclude");
    if (sensitive != "exclude" && sensitive != "include")
        return reply_error(call, 400, "invalid_request", "sensitive must be exclude or include");
    if (auto skill = strip_bundle(*payload, type, include, sensitive == "include", choice))
        return reply_error(call, 422, "bundle_holds_secret", "The skill " + *skill + " holds a secret; it is not published");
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
