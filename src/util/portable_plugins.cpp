/*
 * Makes the "plugin" entry of a configuration fit to travel to another machine, and puts this
 * machine's own entry back in place of the bundled plugin's name. Both directions exist for raw
 * text, where only the affected spans are edited so that comments and layout survive, and for
 * parsed JSON. Going out, decide judges each entry for both forms: keep it, replace it, or drop it
 * and report it as left out. The entry may be one string or a list whose elements are strings or
 * [spec, options] arrays.
 */
#include "util/portable_plugins.h"

#include "workspace/jsonc_edit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace corvina {

namespace fs = std::filesystem;

namespace {

using workspace::JsoncValue;

std::string trim(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    return s.substr(b);
}

// A lone "/" stays, so the root folder does not turn into an empty text.
std::string without_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a "%" with two hex digits behind it is decoded: "a%20b" becomes "a b", while "100%"
        // and "%zz" are copied as they are.
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The file a plugin entry names on this machine; none for a package name.
std::optional<fs::path> local_path(const std::string& spec, const PluginPlace& place) {
    if (spec.starts_with("file://")) {
        std::string rest = spec.substr(7);
        // "file://host/path": the host goes
        if (!rest.starts_with("/")) rest = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
        return fs::path(percent_decode(rest)).lexically_normal();
    }
    // Taken from the config folder. An absolute rest replaces that folder when the paths are
    // joined, so "file:/opt/x" gives "/opt/x".
    if (spec.starts_with("file:")) return (place.root / place.config_dir / percent_decode(spec.substr(5))).lexically_normal();
    if (spec.starts_with("/")) return fs::path(spec).lexically_normal();
    if (spec == "~" || spec.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // Skips "~/", or just "~" when that is the whole entry: substr(2) on a one-character text
        // would throw.
        return (fs::path(home ? home : "/") / spec.substr(std::min<size_t>(2, spec.size()))).lexically_normal();
    }
    if (spec == "." || spec.starts_with("./") || spec.starts_with("../"))
        return (place.root / place.config_dir / spec).lexically_normal();
    // Another system's absolute paths: never inside what travels from here.
    if (spec.starts_with("\\\\") ||
        (spec.size() >= 3 && std::isalpha(static_cast<unsigned char>(spec[0])) && spec[1] == ':' && (spec[2] == '/' || spec[2] == '\\')))
        return fs::path("/") / ".." / spec;
    return std::nullopt;
}

enum class Verdict { keep, replace, drop };

struct Decision {
    Verdict verdict = Verdict::keep;
    std::string with;
};

// True for an entry listed in place.own, trailing slashes aside, or for a local path that ends in
// the bundled plugin's folder. The second test needs something in front of "/plugins/".
bool is_own(const std::string& spec, const std::optional<fs::path>& local, const PluginPlace& place) {
    std::string s = without_trailing_slash(spec);
    for (const auto& own : place.own)
        if (!own.empty() && without_trailing_slash(own) == s) return true;
    // The shipped folder of another install of the application.
    if (!local) return false;
    std::string p = without_trailing_slash(local->generic_string());
    std::string tail = std::string("/plugins/") + kBundledPluginName;
    return p.size() > tail.size() && p.ends_with(tail);
}

Decision decide(const std::string& raw, const PluginPlace& place) {
    std::string spec = trim(raw);
    auto local = local_path(spec, place);
    // Asked before the path is judged: the bundled plugin usually has to survive by name even
    // where its folder lies outside the root and would be dropped.
    if (is_own(spec, local, place)) return {Verdict::replace, kBundledPluginName};
    if (!local) return {};
    fs::path root = place.root.lexically_normal();
    fs::path rel = local->lexically_relative(root);
    std::string rel_text = rel.generic_string();
    // The relative path is empty when the two paths cannot be related, "." for the root itself,
    // and starts with ".." for a place outside it. None of these can travel as a file below the
    // root.
    bool inside = !rel.empty() && !rel.is_absolute() && rel_text != "." && !rel_text.starts_with("..");
    // Without a carried callback no local path counts as travelling, so each one that is not the
    // bundled plugin is dropped.
    if (inside && place.carried && place.carried(rel_text)) {
        // Rewrites the path as seen from the config folder. With root "/p" and config folder
        // ".opencode", "/p/.opencode/plugin/a.js" becomes "./plugin/a.js" and "/p/lib/a.js"
        // becomes "../lib/a.js". The "./" matters: without it local_path would take the text for a
        // package name.
        fs::path from = place.config_dir.empty() ? fs::path(".") : fs::path(place.config_dir);
        std::string relative = rel.lexically_relative(from).generic_string();
        std::string target = relative.starts_with("..") ? relative : "./" + relative;
        // An entry already in this form is kept. Replacing it by itself would count as a change on
        // every scan in portable_plugins_in_text.
        if (target == spec) return {};
        return {Verdict::replace, target};
    }
    return {Verdict::drop, {}};
}

// The string that names the plugin in a list element: the element, or the
// first element of [spec, options].
const JsoncValue* spec_value(const JsoncValue& element) {
    if (element.kind == JsoncValue::Kind::string) return &element;
    if (element.kind == JsoncValue::Kind::array && !element.items.empty() && element.items[0].value.kind == JsoncValue::Kind::string)
        return &element.items[0].value;
    return nullptr;
}

// Gives a complete JSON literal, quotes included, to put in place of a whole string. Invalid UTF-8
// is replaced instead of making dump throw.
std::string json_text(const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The counterpart of spec_value for parsed JSON. The pointer leads into the element, so assigning
// through it changes the name and leaves the options alone.
nlohmann::ordered_json* spec_of(nlohmann::ordered_json& element) {
    if (element.is_string()) return &element;
    if (element.is_array() && !element.empty() && element[0].is_string()) return &element[0];
    return nullptr;
}

}  // namespace

std::string file_url(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Result<PortableConfig> portable_plugins_in_text(std::string text, const PluginPlace& place) {
    // A byte-order mark stays where it was, out of the scanner's way.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        auto inner = portable_plugins_in_text(text.substr(bom.size()), place);
        if (inner) inner->text.insert(0, bom);
        return inner;
    }
    PortableConfig out;
    // One change at a time, each on a fresh scan of the text it left.
    for (int guard = 0; guard < 10000; ++guard) {
        // An edit shifts the text behind it, so positions from an earlier scan cannot be used
        // again. Three entries to change mean four scans, the last one finding nothing to do.
        auto top = workspace::scan_jsonc(text);
        if (!top) return err(top.error());
        if (top->kind != JsoncValue::Kind::object) break;
        const workspace::JsoncItem* plugin = top->find_last("plugin");
        if (!plugin) break;
        const JsoncValue& list = plugin->value;
        bool changed = false;
        if (list.kind == JsoncValue::Kind::string) {
            std::string spec = workspace::jsonc_string(text, list);
            auto d = decide(spec, place);
            if (d.verdict == Verdict::replace) {
                text = workspace::splice(text, list.begin, list.end, json_text(d.with));
                changed = true;
            } else if (d.verdict == Verdict::drop) {
                out.left_out.push_back(spec);
                // plugin points into top->items, so its distance from the start of that array is
                // its index. The whole key goes, since its only entry was dropped.
                text = workspace::remove_item(text, *top, static_cast<size_t>(plugin - top->items.data()));
                changed = true;
            }
        } else if (list.kind == JsoncValue::Kind::array) {
            // Stops at the first change, because the remaining items still hold positions in the
            // old text.
            for (size_t i = 0; i < list.items.size() && !changed; ++i) {
                const JsoncValue* name = spec_value(list.items[i].value);
                if (!name) continue;
                std::string spec = workspace::jsonc_string(text, *name);
                auto d = decide(spec, place);
                if (d.verdict == Verdict::replace) {
                    // Only the name's span is replaced, so the options beside it keep their text;
                    // a drop removes the whole element, options included.
                    text = workspace::splice(text, name->begin, name->end, json_text(d.with));
                    changed = true;
                } else if (d.verdict == Verdict::drop) {
                    out.left_out.push_back(spec);
                    text = workspace::remove_item(text, list, i);
                    changed = true;
                }
            }
        }
        if (!changed) break;
    }
    out.text = std::move(text);
    return out;
}

// Does the same on parsed JSON, changing config in place and returning the dropped entries as they
// were written. A dropped single string takes the key with it, while a list that loses all its
// elements stays as an empty array.
std::vector<std::string> portable_plugins(nlohmann::ordered_json& config, const PluginPlace& place) {
    std::vector<std::string> left_out;
    if (!config.is_object()) return left_out;
    auto it = config.find("plugin");
    if (it == config.end()) return left_out;
    if (it->is_string()) {
        auto d = decide(it->get<std::string>(), place);
        if (d.verdict == Verdict::replace) *it = d.with;
        if (d.verdict == Verdict::drop) {
            // Copied before the erase, which ends the life of the value it refers to.
            left_out.push_back(it->get<std::string>());
            config.erase(it);
        }
        return left_out;
    }
    if (!it->is_array()) return left_out;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (auto& element : *it) {
        nlohmann::ordered_json* spec = spec_of(element);
        if (!spec) {
            // An element that names no plugin is passed on unjudged.
            kept.push_back(element);
            continue;
        }
        auto d = decide(spec->get<std::string>(), place);
        if (d.verdict == Verdict::drop) {
            left_out.push_back(spec->get<std::string>());
            continue;
        }
        // spec points into element, so the new name must be set before element is copied into
        // kept.
        if (d.verdict == Verdict::replace) *spec = d.with;
        kept.push_back(element);
    }
    *it = std::move(kept);
    return left_out;
}

std::string resolve_bundled_plugin_in_text(std::string text, const std::string& own_entry) {
    if (own_entry.empty()) return text;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) return std::string(bom) + resolve_bundled_plugin_in_text(text.substr(bom.size()), own_entry);
    auto top = workspace::scan_jsonc(text);
    // Text that cannot be scanned, or whose top is not an object, comes back unchanged and without
    // an error.
    if (!top || top->kind != JsoncValue::Kind::object) return text;
    const workspace::JsoncItem* plugin = top->find_last("plugin");
    if (!plugin) return text;
    // These pointers lead into top, which stays untouched while text is edited; only the positions
    // they hold refer to the text.
    std::vector<const JsoncValue*> names;
    if (plugin->value.kind == JsoncValue::Kind::string) names.push_back(&plugin->value);
    if (plugin->value.kind == JsoncValue::Kind::array)
        for (const auto& item : plugin->value.items)
            if (const JsoncValue* name = spec_value(item.value)) names.push_back(name);
    // From the back, so the places in front stay where they are.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (trim(workspace::jsonc_string(text, **it)) == kBundledPluginName)
            text = workspace::splice(text, (*it)->begin, (*it)->end, json_text(own_entry));
    return text;
}

// Returns whether at least one name was replaced. An empty own_entry means there is nothing to put
// in, so the config stays as it is.
bool resolve_bundled_plugin(nlohmann::ordered_json& config, const std::string& own_entry) {
    if (own_entry.empty() || !config.is_object()) return false;
    auto it = config.find("plugin");
    if (it == config.end()) return false;
    bool changed = false;
    auto one = [&](nlohmann::ordered_json& name) {
        if (name.is_string() && trim(name.get<std::string>()) == kBundledPluginName) {
            name = own_entry;
            changed = true;
        }
    };
    if (it->is_string()) one(*it);
    if (it->is_array())
        for (auto& element : *it)
            if (auto* spec = spec_of(element)) one(*spec);
    return changed;
}

}  // namespace corvina
