/*
 * Lists what an OpenCode configuration would run or load, as display lines, and checks the
 * spelling of workspace paths. runnable_items_of_config goes through the parsed JSON in a fixed
 * order: the commands of the mcp, formatter and lsp maps, then plugins, provider modules and the
 * shell. Members of an unexpected type are passed over, so a malformed configuration gives fewer
 * items rather than an exception. The path functions are plain text tests and don't touch the
 * disk.
 */
#include "util/runnable_config.h"

#include <algorithm>

namespace corvina {

namespace {

using json = nlohmann::ordered_json;

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    size_t begin = s.find_first_not_of(ws);
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(ws) - begin + 1);
}

std::string text_of(const json& v) { return v.is_string() ? trimmed(v.get<std::string>()) : std::string(); }

// True when the UTF-8 text at `p` (with `left` bytes) opens with a white space
// the page's command reader splits at beyond ASCII (no-break and typographic
// spaces, line and paragraph separators, the byte-order mark).
bool wide_space_at(const unsigned char* p, size_t left) {
    // Byte forms of the code points: C2 A0 is U+00A0; the three-byte tests below take U+1680,
    // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF. `left` is checked
    // before the bytes are read, so a sequence cut off at the end of the text is no space.
    if (left >= 2 && p[0] == 0xC2 && p[1] == 0xA0) return true;
    if (left < 3) return false;
    const unsigned a = p[0], b = p[1], c = p[2];
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE2 && b == 0x80) return c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF;
    if (a == 0xE2) return b == 0x81 && c == 0x9F;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return a == 0xEF && b == 0xBB && c == 0xBF;
}

// An empty argument needs quotes too: written bare it would vanish from the line and shift the
// arguments after it.
bool needs_quotes(const std::string& arg) {
    if (arg.empty()) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(arg.data());
    for (size_t i = 0; i < arg.size(); ++i) {
        unsigned char c = bytes[i];
        if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\'' || c == '"' || c == '\\') return true;
        // 0xC2 is the smallest lead byte wide_space_at knows, so ASCII bytes skip the call.
        if (c >= 0xC2 && wide_space_at(bytes + i, arg.size() - i)) return true;
    }
    return false;
}

// The arguments on one line as the interface writes a command: an argument
// holding white space, a quote or a backslash in single quotes (a single
// quote inside as '\''), so the line reads back as the same arguments.
std::string command_text(const json& v) {
    if (v.is_string()) return trimmed(v.get<std::string>());
    if (!v.is_array()) return {};
    std::string out;
    bool first = true;
    for (const auto& part : v) {
        // Parts that aren't strings are dropped without leaving a space behind, since `first`
        // changes only when a part is written.
        if (!part.is_string()) continue;
        if (!first) out += ' ';
        first = false;
        const std::string& arg = part.get_ref<const std::string&>();
        if (!needs_quotes(arg)) {
            out += arg;
            continue;
        }
        out += '\'';
        // A single quote can't be escaped inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char ch : arg) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        out += '\'';
    }
    return trimmed(out);
}

// "{label} {name}: {command}" for each entry of a map of entries that carry a command.
void commands_of(const json& config, const char* key, const char* label, std::vector<std::string>& out) {
    auto it = config.find(key);
    if (it == config.end() || !it->is_object()) return;
    for (const auto& [name, entry] : it->items()) {
        if (!entry.is_object()) continue;
        auto command = entry.find("command");
        if (command == entry.end()) continue;
        std::string text = command_text(*command);
        if (!text.empty()) out.push_back(std::string(label) + " " + name + ": " + text);
    }
}

// A plugin is written as a name, as an array that starts with the name, or as an object with a
// name. Another shape gives an empty text, which the caller skips.
std::string plugin_spec(const json& plugin) {
    if (plugin.is_array() && !plugin.empty()) return text_of(plugin[0]);
    if (plugin.is_object() && plugin.contains("name")) return text_of(plugin["name"]);
    return text_of(plugin);
}

std::string npm_of(const json& entry) { return entry.is_object() && entry.contains("npm") ? text_of(entry["npm"]) : ""; }

void provider_modules(const json& config, std::vector<std::string>& out) {
    auto it = config.find("provider");
    if (it == config.end() || !it->is_object()) return;
    for (const auto& [id, provider] : it->items()) {
        if (!provider.is_object()) continue;
        if (auto npm = npm_of(provider); !npm.empty()) out.push_back("Provider " + id + ": " + npm);
        auto models = provider.find("models");
        if (models == provider.end() || !models->is_object()) continue;
        for (const auto& [model, entry] : models->items()) {
            // A model can name a module of its own, so it is listed apart from the provider's,
            // with the model in the line.
            if (!entry.is_object() || !entry.contains("provider")) continue;
            if (auto npm = npm_of(entry["provider"]); !npm.empty())
                out.push_back("Provider " + id + " model " + model + ": " + npm);
        }
    }
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<std::string> runnable_items_of_config(const json& config, const std::vector<std::string>& own) {
    std::vector<std::string> out;
    if (!config.is_object()) return out;
    commands_of(config, "mcp", "MCP", out);
    commands_of(config, "formatter", "Formatter", out);
    commands_of(config, "lsp", "LSP", out);
    for (const char* key : {"plugin", "plugins"}) {
        auto it = config.find(key);
        if (it == config.end() || !it->is_array()) continue;
        for (const auto& plugin : *it) {
            std::string spec = plugin_spec(plugin);
            // The comparison is exact and made on the trimmed spec, so an entry of `own` must
            // match letter for letter to hide a plugin.
            if (!spec.empty() && std::find(own.begin(), own.end(), spec) == own.end()) out.push_back("Plugin " + spec);
        }
    }
    provider_modules(config, out);
    if (auto shell = config.find("shell"); shell != config.end() && !text_of(*shell).empty())
        out.push_back("Shell: " + text_of(*shell));
    return out;
}

bool is_opencode_config_path(const std::string& rel) {
    for (const char* name : {"opencode.json", "opencode.jsonc", ".opencode/opencode.json", ".opencode/opencode.jsonc"})
        if (rel == name) return true;
    return false;
}

std::optional<std::string> runnable_item_of_file(const std::string& rel) {
    // The size test leaves out the bare folder: the prefix must be followed by at least one more
    // character.
    for (const char* dir : {".opencode/plugin/", ".opencode/plugins/"})
        if (starts_with(rel, dir) && rel.size() > std::string(dir).size()) return "Plugin file " + rel;
    for (const char* dir : {".opencode/tool/", ".opencode/tools/"})
        if (starts_with(rel, dir) && rel.size() > std::string(dir).size()) return "Tool file " + rel;
    return std::nullopt;
}

std::optional<std::string> path_spelling_problem(const std::string& rel) {
    if (rel.empty()) return "is empty";
    if (rel.front() == '/') return "is absolute";
    for (unsigned char c : rel) {
        if (c < 0x20 || c == 0x7f) return "contains control characters";
        if (c == '\\') return "contains a backslash";
    }
    size_t start = 0;
    while (true) {
        size_t end = rel.find('/', start);
        // For "a/" the last round starts at 2, the length of the text. substr allows that and
        // gives an empty segment, so a trailing slash is caught by the same test as a doubled one.
        std::string segment = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty()) return "has an empty segment (a doubled or trailing slash)";
        if (segment == "." || segment == "..") return "has a \"" + segment + "\" segment";
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace corvina
