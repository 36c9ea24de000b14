/*
 * Adds a preset's settings to a workspace's OpenCode configuration while leaving the rest of the
 * user's text alone. `seed_opencode_config` drives it: the file is parsed, `apply_preset` adjusts
 * a copy of the parsed value, and `edit_config_text` makes the same change in the text itself. The
 * edited text is written only if it parses back to the adjusted copy. The two paths therefore have
 * to decide every case alike: a rule changed in one and not in the other turns seeding into an
 * error.
 */
#include "workspace/opencode_seed.h"

#include "util/child_env.h"
#include "util/fs.h"
#include "util/portable_plugins.h"
#include "workspace/jsonc_edit.h"
#include "workspace/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace corvina::workspace {

namespace fs = std::filesystem;

fs::path opencode_config_file(const fs::path& workspace_dir) {
    std::error_code ec;
    fs::path jsonc = workspace_dir / "opencode.jsonc";
    // A lookup that fails counts as absent, since this form of `exists` returns false on an error.
    if (fs::exists(jsonc, ec)) return jsonc;
    fs::path plain = workspace_dir / "opencode.json";
    if (fs::exists(plain, ec)) return plain;
    return jsonc;
}

std::optional<nlohmann::json> remove_default_agent(nlohmann::json& config) {
    auto it = config.find("default_agent");
    if (it == config.end()) return std::nullopt;
    // Copied out first, because the erase ends the life of the element `it` points to.
    nlohmann::json removed = *it;
    config.erase(it);
    return removed;
}

namespace {

bool is_text(const nlohmann::json& value, const std::string& text) {
    return value.is_string() && value.get<std::string>() == text;
}

nlohmann::json chrome_devtools_entry() {
    return {{"command", {"npx", "-y", kChromeDevtoolsMcpPackage}}, {"type", "local"}};
}

// Asked by both `apply_preset` and `edit_config_text`, so the two agree on which presets get the
// plugin. The chrome-devtools entry is narrower: "starter" alone gets it.
bool seeds_plugin(const std::string& preset) { return preset == "starter" || preset == "automation"; }

// The changes of apply_preset made in the text itself, one step at a time,
// each on a fresh scan of the text the step before left.
Result<std::string> drop_default_agent(std::string text) {
    // The text may give the key more than once, and one left behind would still be read. Each
    // removal shifts the positions after it, hence the new scan per pass; the loop ends once no
    // such key remains.
    for (;;) {
        auto top = scan_jsonc(text);
        if (!top) return err(top.error());
        auto found = std::find_if(top->items.begin(), top->items.end(),
                                  [](const JsoncItem& item) { return item.key == "default_agent"; });
        if (found == top->items.end()) return text;
        text = remove_item(text, *top, static_cast<size_t>(found - top->items.begin()));
    }
}

Result<std::string> add_chrome_devtools(const std::string& text) {
    auto top = scan_jsonc(text);
    if (!top) return err(top.error());
    const nlohmann::json entry = chrome_devtools_entry();
    const JsoncItem* mcp = top->find_last("mcp");
    if (!mcp) return append_item(text, *top, "mcp", {{"chrome-devtools", entry}});
    // A value such as `null` or a list can't take a member, so it is replaced whole by an object
    // holding the one entry, as `apply_preset` does.
    if (mcp->value.kind != JsoncValue::Kind::object) {
        return splice(text, mcp->value.begin, mcp->value.end, render_at(text, mcp->begin, *top, {{"chrome-devtools", entry}}));
    }
    // An entry already under this name stays whatever it holds, so a command or package version
    // set by the user survives.
    if (mcp->value.find_last("chrome-devtools")) return text;
    return append_item(text, mcp->value, "chrome-devtools", entry);
}

// Lists the entry, or puts it in place of each bare scheduler name (a list
// element, or the first element of a [name, options] element).
Result<std::string> add_plugin_entry(const std::string& text, const std::string& plugin_entry) {
    auto top = scan_jsonc(text);
    if (!top) return err(top.error());
    const std::string quoted = nlohmann::json(plugin_entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const JsoncItem* plugin = top->find_last("plugin");
    if (!plugin) return append_item(text, *top, "plugin", nlohmann::json::array({plugin_entry}));
    const JsoncValue& value = plugin->value;
    // A single name becomes a list. The user's own quoting is carried over from the source: `'a'`
    // turns into `['a', "file:…"]`, while a bare scheduler name is dropped, leaving `["file:…"]`.
    if (value.kind == JsoncValue::Kind::string) {
        std::string spec = jsonc_string(text, value);
        if (spec == plugin_entry) return text;
        std::string kept = spec == kSchedulerPlugin ? "" : std::string(text, value.begin, value.end - value.begin) + ", ";
        return splice(text, value.begin, value.end, "[" + kept + quoted + "]");
    }
    if (value.kind != JsoncValue::Kind::array) return splice(text, value.begin, value.end, "[" + quoted + "]");

    std::string edited = text;
    bool listed = false;
    for (auto it = value.items.rbegin(); it != value.items.rend(); ++it) {  // from the back: earlier positions hold
        const JsoncValue* name = &it->value;
        // For `["tidewatch", {…}]` just the first element is looked at and replaced, so the
        // options stay. An empty list has no name and is skipped by the next check.
        if (name->kind == JsoncValue::Kind::array && !name->items.empty()) name = &name->items[0].value;
        if (name->kind != JsoncValue::Kind::string) continue;
        // Read from `text`, not `edited`: the scanned positions belong to `text`, and a splice
        // further back may already have changed the length of `edited`.
        std::string spec = jsonc_string(text, *name);
        if (spec == kSchedulerPlugin) edited = splice(edited, name->begin, name->end, quoted);
        listed = listed || spec == kSchedulerPlugin || spec == plugin_entry;
    }
    // If nothing was listed, no splice took place either, so `text` is still current and the
    // positions in `value` fit it.
    return listed ? edited : append_item(text, value, std::nullopt, plugin_entry);
}

// Mirrors `apply_preset` on the text. Each step takes the text the one before returned, and after
// a failure the remaining steps are skipped and that error is returned.
Result<std::string> edit_config_text(const std::string& text, const std::string& preset,
                                     const std::optional<std::string>& plugin_entry) {
    auto edited = drop_default_agent(text);
    if (edited && preset == "starter") edited = add_chrome_devtools(*edited);
    if (edited && seeds_plugin(preset) && plugin_entry) edited = add_plugin_entry(*edited, *plugin_entry);
    return edited;
}

Result<void> write_config(const fs::path& path, const std::string& text) {
    // Write through a link to the file it names, keeping the file's mode.
    fs::path target = path;
    // Used when there is no file yet to take a mode from.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::error_code ec;
        auto resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
        // Keeps the permission bits and drops the file type: 0100600 becomes 0600, so a private
        // configuration stays private.
        mode = st.st_mode & 07777;
    }
    return write_file_atomic(target, text, mode);
}

}  // namespace

// `config` must be an object, which `seed_opencode_config` ensures. With a file URL as the entry,
// a second pass over the result changes nothing and returns false; that is what lets repeated
// seeding leave the file untouched.
bool apply_preset(nlohmann::json& config, const std::string& preset, const std::optional<std::string>& plugin_entry) {
    bool changed = remove_default_agent(config).has_value();

    if (preset == "starter") {
        auto it = config.find("mcp");
        if (it == config.end() || !it->is_object()) {
            config["mcp"] = {{"chrome-devtools", chrome_devtools_entry()}};
            changed = true;
        } else if (!it->contains("chrome-devtools")) {
            (*it)["chrome-devtools"] = chrome_devtools_entry();
            changed = true;
        }
    }

    if (seeds_plugin(preset) && plugin_entry) {
        auto it = config.find("plugin");
        if (it == config.end() || !(it->is_string() || it->is_array())) {
            config["plugin"] = nlohmann::json::array({*plugin_entry});
            changed = true;
        } else if (it->is_string()) {
            std::string spec = it->get<std::string>();
            // A string that already is the entry stays a string; it isn't wrapped in a list.
            if (spec != *plugin_entry) {
                config["plugin"] = spec == kSchedulerPlugin ? nlohmann::json::array({*plugin_entry})
                                                            : nlohmann::json::array({spec, *plugin_entry});
                changed = true;
            }
        } else {
            bool listed = false;
            for (auto& item : *it) {
                // An element is a name, or a [name, options] list.
                nlohmann::json& name = item.is_array() && !item.empty() ? item[0] : item;
                // `name` refers into the array, so the assignment renames in place. The check
                // below then sees the new name and counts it as listed: `["a", "tidewatch"]`
                // becomes `["a", "file:…"]` with nothing appended.
                if (is_text(name, kSchedulerPlugin)) {
                    name = *plugin_entry;
                    changed = true;
                }
                listed = listed || is_text(name, *plugin_entry);
            }
            // Done after the loop, since growing the array inside it would invalidate the loop's
            // iterators.
            if (!listed) {
                it->push_back(*plugin_entry);
                changed = true;
            }
        }
    }
    return changed;
}

std::optional<fs::path> find_scheduler_plugin(const std::optional<fs::path>& resource_dir,
                                              const std::optional<fs::path>& exe_dir) {
    for (auto& dir : sidecar_dirs(resource_dir, exe_dir)) {
        fs::path candidate = dir / "plugins" / kSchedulerPlugin;
        std::error_code ec;
        // A folder counts as a copy of the plugin only if it holds a package.json; otherwise the
        // search moves on to the next sidecar folder.
        if (!fs::is_regular_file(candidate / "package.json", ec)) continue;
        auto resolved = fs::weakly_canonical(fs::absolute(candidate, ec), ec);
        return ec ? fs::absolute(candidate) : resolved;
    }
    return std::nullopt;
}

std::string scheduler_plugin_entry(const fs::path& plugin_dir) { return file_url(plugin_dir); }

Result<void> seed_opencode_config(const fs::path& workspace_dir, const std::string& preset,
                                  const std::optional<std::string>& plugin_entry) {
    const fs::path path = opencode_config_file(workspace_dir);
    // Two levels of result: a read error stops the seeding, while an empty optional inside means
    // there is no file and a new one gets written. An existing file of zero length still goes to
    // the parser.
    auto text = read_file_if_exists(path);
    if (!text) return err(text.error());

    std::optional<nlohmann::json> existing;
    if (*text) {
        if (!is_valid_utf8(**text)) return err("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
        auto parsed = parse_json5(**text);
        if (!parsed) return err("Failed to parse " + path.string() + ": " + parsed.error());
        if (parsed->is_object()) existing = std::move(*parsed);
    }
    if (!existing) {
        // No configuration object to keep: a new file, or one whose top value
        // is not an object, gets the seeded object written whole.
        nlohmann::json config = {{"$schema", kOpencodeSchemaUrl}};
        // The result is ignored: even if the preset adds nothing, the object with its `$schema` is
        // written.
        apply_preset(config, preset, plugin_entry);
        return write_config(path, config.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    // `want` is both the test for whether anything needs changing and the value the edited text is
    // later measured against.
    nlohmann::json want = *existing;
    if (!apply_preset(want, preset, plugin_entry)) return {};
    auto edited = edit_config_text(**text, preset, plugin_entry);
    // The edited text must read back as exactly the adjusted configuration;
    // otherwise the user's file is left as it is.
    if (edited) {
        auto reread = parse_json5(*edited);
        // Objects compare by content, not by key order, so layout and comments play no part here;
        // the order of list elements does.
        if (!reread || *reread != want) edited = err("the edited text does not read back as the seeded configuration");
    }
    if (!edited) return err("Failed to update " + path.string() + ": " + edited.error());
    return write_config(path, *edited);
}

}  // namespace corvina::workspace
