/*
 * Turns a JSON import into a plan and then writes that plan into a workspace. plan_import checks
 * the sections, works out the new configuration text and collects the items the user has to agree
 * to, while writing nothing itself. unagreed compares those items with the payload's trust list,
 * and reply_consent_needed reports the ones still open. apply_import does the writing and does not
 * look at consent, so callers must settle that first. It works step by step without rollback,
 * which is why problems are looked for while planning.
 */
#include "common/args.h"
#include "common/files.h"
#include "tarnwell-server/archive.h"
#include "tarnwell-server/config_files.h"
#include "util/runnable_config.h"
#include "workspace/config_consent.h"
#include "workspace/jsonc_edit.h"

#include <algorithm>

namespace tarnwell {

namespace {

using companion::fail;
using companion::Outcome;

// True means replace and false means merge. A section without its own entry takes the fallback:
// with {"mode": {"skills": "replace"}}, skills gives true and commands gives whatever the caller
// passed.
Outcome<bool> mode_of(const json& payload, const char* section, bool fallback) {
    const json* mode = companion::object_at(payload, "mode");
    if (!mode || !mode->contains(section)) return fallback;
    std::string m = companion::text_or(*mode, section);
    if (m == "merge") return false;
    if (m == "replace") return true;
    return fail(std::string("mode.") + section + " must be \"merge\" or \"replace\"");
}

// Collects validated name and content pairs, stopping at the first bad item so that no partial
// list is applied.
Outcome<void> plan_skills(const json& list, ImportPlan& plan) {
    if (!list.is_array()) return fail("skills must be a list");
    for (const auto& item : list) {
        std::string content = companion::text_or(item, "content");
        if (companion::trim(content).empty()) return fail("every skill needs a content");
        std::string name = companion::trim(companion::text_or(item, "name"));
        // A skill may leave out its name if the front matter of its content has one. The name
        // still goes through validate_skill_name, and the validated form is the one stored.
        if (name.empty()) name = companion::text_or(front_matter(content), "name");
        auto valid = validate_skill_name(name);
        if (!valid) return fail("skill " + name + ": " + valid.error());
        plan.skills.emplace_back(*valid, content);
    }
    return {};
}

// Only checks the items and keeps each as its original JSON. Later users therefore have to run
// sanitize_command_name again to get the name a command is stored under.
Outcome<void> plan_commands(const json& list, ImportPlan& plan) {
    if (!list.is_array()) return fail("commands must be a list");
    for (const auto& item : list) {
        if (!item.is_object() || !sanitize_command_name(companion::text_or(item, "name")))
            return fail("every command needs a name");
        if (companion::trim(companion::text_or(item, "template")).empty())
            return fail("command " + companion::text_or(item, "name") + " needs a template");
        plan.commands.push_back(item);
    }
    return {};
}

Outcome<void> plan_files(const Workspace& w, const json& list, ImportPlan& plan) {
    if (!list.is_array()) return fail("files must be a list");
    for (const auto& item : list) {
        std::string path = companion::trim(companion::text_or(item, "path"));
        // find needs an object, so for other items the end iterator stands in and the test below
        // rejects them. An empty text is a valid content; a missing or non-text one is not.
        auto content = item.is_object() ? item.find("content") : item.end();
        if (path.empty() || content == item.end() || !content->is_string())
            return fail("every file needs a path and a text content");
        // What is checked below is what is written: one spelling per file.
        if (auto problem = corvina::path_spelling_problem(path))
            return fail("file " + path + ": the path " + *problem + "; write it in its plain form");
        // The project's top configuration files come back under their own names.
        if (path.rfind(".opencode/", 0) != 0 && !is_project_config_name(path))
            return fail("file " + path + ": imported files must be opencode.json, opencode.jsonc or lie under .opencode/");
        auto target = companion::resolve_inside(w.path, path);
        if (!target) return fail("file " + path + ": " + target.error());
        // Such a file does not fail the import: it is left out and listed with its reason in the
        // replies. This comes after the path checks, so a bad path is still an error.
        if (auto reason = corvina::workspace::installer_file_reason(path)) {
            plan.skipped.push_back(json{{"path", path}, {"reason", *reason}});
            continue;
        }
        // Keeps both forms of the path: the resolved target for writing and the relative spelling
        // for the consent comparison.
        plan.files.push_back({*target, path, content->get<std::string>()});
    }
    return {};
}

// Takes over the two configuration objects, each with its own mode. A null counts as absent, so it
// changes nothing.
Outcome<void> plan_objects(const json& payload, bool replace, ImportPlan& plan) {
    for (const char* key : {"opencode", "tarnwell"}) {
        auto it = payload.find(key);
        if (it == payload.end() || it->is_null()) continue;
        if (!it->is_object()) return fail(std::string(key) + " must be an object");
        auto mode = mode_of(payload, key, replace);
        if (!mode) return fail(mode.error());
        if (std::string(key) == "opencode") {
            plan.opencode = *it;
            plan.opencode_replace = *mode;
        } else {
            plan.tarnwell = *it;
            plan.tarnwell_replace = *mode;
        }
    }
    return {};
}

// Deletes the project skills whose names are not in the plan. An empty list keeps none, so
// "skills": [] in replace mode removes every skill that list_skills reports. Deletions made before
// a failure stay.
Outcome<int> remove_unlisted_skills(const Workspace& w, const ImportPlan& plan) {
    int removed = 0;
    for (const auto& skill : list_skills(ConfigScope::project, w.path)) {
        bool kept = false;
        for (const auto& [name, content] : plan.skills) kept = kept || name == skill.name;
        if (kept) continue;
        auto r = delete_skill(ConfigScope::project, w.path, skill.name);
        if (!r) return fail(r.error());
        ++removed;
    }
    return removed;
}

Outcome<void> remove_unlisted_commands(const Workspace& w, const ImportPlan& plan) {
    for (const auto& command : list_commands(CommandScope::workspace, w.path)) {
        std::string name = command["name"];
        bool kept = false;
        // Compared in sanitized form because the plan holds the names as they were sent, while
        // list_commands gives the stored ones. A raw comparison could delete a command that the
        // import is about to write.
        for (const auto& c : plan.commands) kept = kept || sanitize_command_name(companion::text_or(c, "name")) == name;
        if (kept) continue;
        if (auto r = delete_command(CommandScope::workspace, w.path, name); !r) return fail(r.error());
    }
    return {};
}

Outcome<void> apply_objects(const Workspace& w, const ImportPlan& plan) {
    // The configuration text the consent was judged on is the one written.
    if (plan.opencode_file) {
        const auto& [path, text] = *plan.opencode_file;
        auto current = read_config_file(path);
        if (!current) return fail(current.error());
        // A file that already holds exactly this text is left untouched, which also keeps its
        // modification time.
        if (!current->exists || current->text != text)
            if (auto r = companion::write_file_atomic(path, text, 0644); !r) return r;
    }
    if (plan.tarnwell) {
        json target = json::object();
        // In merge mode the current settings are the base and are read again at this point, so a
        // change made since planning is not lost. In replace mode the imported object is merged
        // into an empty one.
        if (!plan.tarnwell_replace) {
            auto current = read_settings(w.path);
            if (!current) return fail(current.error());
            target = *current;
        }
        companion::merge_json(target, *plan.tarnwell);
        if (auto r = write_settings(w.path, target); !r) return r;
    }
    return {};
}

// The configuration file an opencode object is merged into and its text
// afterwards: only the members that differ are edited in the file's own text.
Outcome<std::pair<fs::path, std::string>> merged_config_text(const Workspace& w, const ImportPlan& plan) {
    auto path = opencode_config_path(ConfigScope::project, w.path);
    if (!path) return fail(path.error());
    auto file = read_config_file(*path);
    if (!file) return fail(file.error());
    // The base decides what survives. With {"a": 1, "b": 2} in the file and {"b": 3} imported,
    // merging aims for {"a": 1, "b": 3}, while replacing starts from an empty object and aims for
    // {"b": 3}.
    json target = json::object();
    if (!plan.opencode_replace) {
        auto current = read_config_object(*path);
        if (!current) return fail(current.error());
        target = *current;
    }
    companion::merge_json(target, *plan.opencode);
    // Fails rather than falling back to a full rewrite when the edit cannot be made in place, so
    // the text around the change is not lost. A file that does not exist yet is edited as empty
    // text.
    auto edited = corvina::workspace::edit_jsonc_to(file->exists ? file->text : std::string(), target);
    if (!edited) return fail("Cannot change " + path->string() + " without rewriting text the change does not touch (" + edited.error() + ")");
    return std::make_pair(*path, *edited);
}

// Puts the new text in place of the document with the same relative path, keeping its position in
// the list, or appends it if there is none. This avoids two entries for one path.
void set_document(corvina::workspace::FolderConfig& folder, const std::string& rel, const std::string& text) {
    for (auto& doc : folder.documents)
        if (doc.rel == rel) {
            doc = {rel, text, true};
            return;
        }
    folder.documents.push_back({rel, text, true});
}

// True for Markdown files under the command, agent and skill folders: ".opencode/agent/a.md"
// passes, "docs/a.md" and ".opencode/agent/a.txt" do not.
bool is_text_file(const std::string& rel) {
    // The length test comes first because rel.size() - 3 would wrap around for a shorter name.
    if (rel.size() < 3 || rel.compare(rel.size() - 3, 3, ".md") != 0) return false;
    for (const char* dir : {".opencode/command/", ".opencode/commands/", ".opencode/agent/", ".opencode/agents/", ".opencode/skill/",
                            ".opencode/skills/"})
        if (rel.rfind(dir, 0) == 0) return true;
    return false;
}

// What the user must agree to: the workspace as OpenCode reads it now
// against the same workspace with the plan written.
Outcome<std::vector<std::string>> consent_of(const Workspace& w, const ImportPlan& plan) {
    using namespace corvina::workspace;
    FolderConfig before = read_folder_config(w.path);
    // The future state starts as a copy and the plan is laid over it in memory, so nothing has to
    // be written to learn what would change.
    FolderConfig after = before;
    if (plan.opencode_file) set_document(after, plan.opencode_file->first.filename().string(), plan.opencode_file->second);
    // Each file goes into the group it is judged by: configuration document, text, or code for
    // everything else. A file the workspace already reads as text stays text wherever it lies;
    // otherwise is_text_file decides.
    for (const auto& file : plan.files) {
        if (corvina::is_opencode_config_path(file.rel)) set_document(after, file.rel, file.content);
        else if (before.text_files.count(file.rel) || is_text_file(file.rel)) after.text_files[file.rel] = file.content;
        else after.code_files[file.rel] = file.content;
    }
    // Commands and skills land where write_command and write_skill put them.
    for (const auto& command : plan.commands)
        if (auto name = sanitize_command_name(companion::text_or(command, "name")))
            after.text_files[".opencode/commands/" + *name + ".md"] = companion::text_or(command, "template");
    for (const auto& [name, content] : plan.skills) after.text_files[".opencode/skills/" + name + "/SKILL.md"] = content;
    return consent_items(before, after, process_reference_context(w.path));
}

}  // namespace

// Returns the consent items the payload's trust list does not contain, in plan order. Matching is
// by exact text: for items "a" and "b" with trust ["a"] the result is "b". Without a trust list
// every item is missing.
std::vector<std::string> unagreed(const ImportPlan& plan, const json& payload) {
    const json* trust = payload.is_object() && payload.contains("trust") ? &payload["trust"] : nullptr;
    std::vector<std::string> missing;
    for (const auto& item : plan.consent)
        if (!trust || std::find(trust->begin(), trust->end(), json(item)) == trust->end()) missing.push_back(item);
    return missing;
}

// The message names only the missing items, but the items field carries the plan's full consent
// list, so a client can send that field back as trust and cover everything at once.
void reply_consent_needed(Call& call, const ImportPlan& plan, const std::vector<std::string>& missing) {
    std::string list;
    for (const auto& item : missing) list += (list.empty() ? "" : "; ") + item;
    reply_error(call, 409, "import_requires_consent",
                "The import brings what OpenCode would run, read or send and the user has not agreed to it: " + list,
                json{{"items", plan.consent}, {"skipped", plan.skipped}});
}

// The replace argument is the default for sections that mode does not mention. The order of the
// steps matters: the merged configuration text needs the final set of files, and the consent needs
// both.
Outcome<ImportPlan> plan_import(const Workspace& w, const json& payload, bool replace) {
    if (!payload.is_object()) return fail("the import must be a JSON object");
    // Checked before plan_objects, the first step that calls mode_of, so that a malformed mode is
    // an error and not taken for a missing one.
    if (payload.contains("mode") && !payload["mode"].is_object()) return fail("mode must be an object");
    ImportPlan plan;
    if (auto r = plan_objects(payload, replace, plan); !r) return fail(r.error());
    if (payload.contains("skills")) {
        if (auto r = plan_skills(payload["skills"], plan); !r) return fail(r.error());
        auto mode = mode_of(payload, "skills", replace);
        if (!mode) return fail(mode.error());
        plan.skills_replace = *mode;
    }
    if (payload.contains("commands")) {
        if (auto r = plan_commands(payload["commands"], plan); !r) return fail(r.error());
        auto mode = mode_of(payload, "commands", replace);
        if (!mode) return fail(mode.error());
        plan.commands_replace = *mode;
    }
    if (payload.contains("files")) {
        if (auto r = plan_files(w, payload["files"], plan); !r) return fail(r.error());
    }
    // With the top files themselves the `opencode` object is only their
    // merged view: each file is restored as it was, nothing merged into one.
    if (std::any_of(plan.files.begin(), plan.files.end(), [](const auto& file) { return is_project_config_name(file.rel); }))
        plan.opencode.reset();
    // unagreed searches this value as a list of entries, so its type is settled here.
    if (payload.contains("trust") && !payload["trust"].is_array()) return fail("trust must be a list of texts");
    // The settings are judged as they would be after the merge, not by the imported part alone, as
    // a problem may lie in the combination. The result is only a trial; apply_objects builds its
    // own from the settings on disk.
    if (plan.tarnwell) {
        json result = json::object();
        if (!plan.tarnwell_replace) {
            auto current = read_settings(w.path);
            if (!current) return fail(current.error());
            result = *current;
        }
        companion::merge_json(result, *plan.tarnwell);
        if (auto problem = settings_problem(result)) return fail(*problem);
    }
    // Keeps the finished text in the plan, so that consent_of judges the same text that
    // apply_objects writes.
    if (plan.opencode) {
        auto merged = merged_config_text(w, plan);
        if (!merged) return fail(merged.error());
        plan.opencode_file = std::move(*merged);
    }
    auto consent = consent_of(w, plan);
    if (!consent) return fail(consent.error());
    plan.consent = std::move(*consent);
    return plan;
}

// Writes the plan in a fixed order: configuration objects, skills, commands, then files. The first
// failure ends it with an error, and the steps already done stay in place.
Outcome<json> apply_import(Services& s, const Workspace& w, const ImportPlan& plan) {
    if (auto r = apply_objects(w, plan); !r) return fail(r.error());
    // Cleaning up before writing is harmless to the imported skills, because a name that is in the
    // plan is kept.
    if (plan.skills_replace) {
        if (auto r = remove_unlisted_skills(w, plan); !r) return fail(r.error());
    }
    for (const auto& [name, content] : plan.skills)
        if (auto r = write_skill(ConfigScope::project, w.path, name, content); !r) return fail(r.error());
    if (plan.commands_replace) {
        if (auto r = remove_unlisted_commands(w, plan); !r) return fail(r.error());
    }
    for (const auto& c : plan.commands)
        if (auto r = write_command(CommandScope::workspace, w.path, c); !r) return fail(r.error());
    for (const auto& file : plan.files)
        if (auto r = companion::write_file_atomic(file.target, file.content); !r) return fail(r.error());
    bool changed = plan.opencode || plan.tarnwell || !plan.skills.empty() || !plan.commands.empty() || !plan.files.empty();
    if (changed) s.reloads.record(w.id, "import", "workspace", "updated");
    // The counts come from the plan, so skipped files are not part of files. opencode is false
    // when the import brought the top configuration files themselves, since plan_import then
    // dropped the merged object.
    return json{{"opencode", plan.opencode.has_value()},
                {"tarnwell", plan.tarnwell.has_value()},
                {"skills", plan.skills.size()},
                {"commands", plan.commands.size()},
                {"files", plan.files.size()},
                {"skipped", plan.skipped}};
}

}  // namespace tarnwell
