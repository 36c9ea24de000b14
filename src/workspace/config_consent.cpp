/*
 * Compares two views of a folder's OpenCode configuration, before and after a change, and turns
 * the differences into short text lines to put to the user. read_folder_config gathers the
 * configuration documents, the plugin and tool files and the Markdown texts into one FolderConfig.
 * consent_items then resolves the {env:} and {file:} references of each document, merges the
 * documents in kDocumentOrder, and passes the two merged objects to one builder per section.
 * setting_items takes the members that no section builder covers, so kOwnLines, kInertSettings and
 * the builders must stay in step. References, code files and texts are compared separately, and
 * the joined list is freed of duplicates and capped. The ReferenceContext supplies the folder,
 * home directory, variable lookup and own plugin names that both sides share.
 */
#include "workspace/config_consent.h"

#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace corvina::workspace {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The order in which OpenCode merges a folder's configuration files, later over earlier.
const char* const kDocumentOrder[] = {"opencode.json", "opencode.jsonc", ".opencode/opencode.json", ".opencode/opencode.jsonc"};
// Each pair is a folder and the label code_item puts before its files. read_folder_config walks
// these folders with their subfolders and takes files whatever their extension.
const char* const kCodeFolders[][2] = {
    {".opencode/plugin", "Plugin"}, {".opencode/plugins", "Plugin"}, {".opencode/tool", "Tool"}, {".opencode/tools", "Tool"}};
// Walked with their subfolders for .md files. text_file_items picks its label by path prefix and
// calls whatever it doesn't recognise a skill file, so a folder added here may need a prefix there
// too.
const char* const kTextFolders[] = {".opencode/command", ".opencode/commands", ".opencode/agent",
                                    ".opencode/agents",  ".opencode/skill",    ".opencode/skills"};
// OpenCode reads a mode (a primary agent) from the top of these folders only.
const char* const kModeFolders[] = {".opencode/mode", ".opencode/modes"};
// Used for two limits: the lines consent_items returns, and the files read per folder. The folder
// walks run while found <= kMaxItems, so they take up to 201 files, one more than the list holds,
// and a folder of new plugin files that large still produces the closing "more" line.
constexpr size_t kMaxItems = 200;
// Counted in bytes, not characters; the ellipsis that shown adds comes on top.
constexpr size_t kMaxShown = 160;

// Text made of white space alone gives an empty string. Past that test at least one other
// character exists, so the search from the end can't fail.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    size_t begin = s.find_first_not_of(ws);
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(ws) - begin + 1);
}

// Keeps one item on one line: line breaks and tabs inside a value become spaces before it is cut.
// The string is taken by value, so the caller's text stays as it was.
std::string shown(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (s.size() > kMaxShown) s = s.substr(0, kMaxShown) + "…";
    return s;
}

// Strings appear without their JSON quotes, everything else as compact JSON: "zsh" shows as zsh,
// while {"a": 1} shows as {"a":1}.
std::string value_text(const json& v) { return shown(v.is_string() ? v.get<std::string>() : v.dump()); }

// True when the UTF-8 text at `p` (with `left` bytes) opens with a white space
// the page's command reader splits at beyond ASCII (no-break and typographic
// spaces, line and paragraph separators, the byte-order mark).
bool wide_space_at(const unsigned char* p, size_t left) {
    // Tested before the three-byte length check, so a no-break space that ends the text, with two
    // bytes left, is still recognised.
    if (left >= 2 && p[0] == 0xC2 && p[1] == 0xA0) return true;
    if (left < 3) return false;
    const unsigned a = p[0], b = p[1], c = p[2];
    // U+1680 in UTF-8.
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    // E2 80 80 to E2 80 8A are U+2000 to U+200A; the other three last bytes are U+2028, U+2029 and
    // U+202F. The lower bound isn't tested because a continuation byte in valid UTF-8 is at least
    // 0x80.
    if (a == 0xE2 && b == 0x80) return c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF;
    // U+205F here, then U+3000 and the byte-order mark U+FEFF below.
    if (a == 0xE2) return b == 0x81 && c == 0x9F;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return a == 0xEF && b == 0xBB && c == 0xBF;
}

bool needs_quotes(const std::string& arg) {
    // An empty argument has to be written as '' or it would vanish from the line and shift the
    // arguments after it.
    if (arg.empty()) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(arg.data());
    for (size_t i = 0; i < arg.size(); ++i) {
        unsigned char c = bytes[i];
        // The range from tab to carriage return also covers line feed, vertical tab and form feed.
        if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\'' || c == '"' || c == '\\') return true;
        // 0xC2 is the lowest lead byte of a valid multi-byte character, so ASCII and continuation
        // bytes skip the wider test.
        if (c >= 0xC2 && wide_space_at(bytes + i, arg.size() - i)) return true;
    }
    return false;
}

// The arguments on one line as the interface writes a command: an argument
// holding white space, a quote or a backslash in single quotes (a single
// quote inside as '\''), so the line reads back as the same arguments.
std::string command_text(const json& v) {
    // A command given as one string is shown as written, without added quoting; an array is built
    // up argument by argument, and parts that are not strings are passed over.
    if (v.is_string()) return trimmed(v.get<std::string>());
    if (!v.is_array()) return {};
    std::string out;
    bool first = true;
    for (const auto& part : v) {
        if (!part.is_string()) continue;
        if (!first) out += ' ';
        first = false;
        const std::string& arg = part.get_ref<const std::string&>();
        if (!needs_quotes(arg)) {
            out += arg;
            continue;
        }
        out += '\'';
        // Inside single quotes a quote can't be escaped, so the quoting is closed, an escaped
        // quote written and the quoting reopened. The arguments sh, -c and echo it's come out as:
        // sh -c 'echo it'\''s'.
        for (char ch : arg) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        out += '\'';
    }
    // Trimming can't cut into an argument: one with white space at its edge stands in quotes by
    // now.
    return trimmed(out);
}

// The separator is left out while the result is still empty, so empty parts at the front leave no
// separator behind.
std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// Accepts null and non-objects, which lets callers chain lookups such as member(member(x, "a"),
// "b") without testing each step. The pointer refers into the object passed in and holds while
// that object lives unchanged.
const json* member(const json* obj, const std::string& key) {
    if (!obj || !obj->is_object()) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
}

// A missing member, one of another type and a blank string all come back as an empty string, so
// callers can't tell them apart here.
std::string text_member(const json* obj, const std::string& key) {
    const json* v = member(obj, key);
    return v && v->is_string() ? trimmed(v->get<std::string>()) : std::string();
}

// ---------------------------------------------------------------- merging


void merge_over(json& target, const json& source) {
    // Members are merged only where both sides are objects; otherwise the source wins whole.
    // Merging {"a":{"y":2},"b":[2]} over {"a":{"x":1},"b":[1]} gives {"a":{"x":1,"y":2},"b":[2]}.
    // A null in the source is stored like other values and doesn't delete the member.
    if (!target.is_object() || !source.is_object()) {
        target = source;
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        auto here = target.find(it.key());
        if (here != target.end() && here->is_object() && it->is_object()) merge_over(*here, *it);
        else target[it.key()] = *it;
    }
}

void append_unique(json& list, const json& more) {
    // `list` must already be an array. Items are compared whole and keep the order in which they
    // were first met, so a plugin named plainly and the same plugin with options count as two
    // items.
    if (!more.is_array()) return;
    for (const auto& item : more)
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// `rel` has to be spelled as in kDocumentOrder. The result points into folder.documents, so that
// vector must not change while it is in use.
const ConfigDocument* document(const FolderConfig& folder, const std::string& rel) {
    for (const auto& d : folder.documents)
        if (d.rel == rel) return &d;
    return nullptr;
}

// ---------------------------------------------------------------- resolving

constexpr size_t kMaxIncluded = 256 * 1024;

// Works on the spelling of the paths and doesn't follow links; a caller that cares about links
// passes canonical paths. With root /w, /w/a/../b becomes "b" and is inside, /w/../x becomes
// "../x" and is not. The root itself gives "." and counts as inside.
bool inside(const fs::path& root, const fs::path& p) {
    fs::path rel = p.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// Declared early because folder_file_text needs it; the definition stands in the second unnamed
// namespace below, which within one source file is the same namespace.
std::optional<std::string> read_text(const fs::path& file);

// The text a {file:} reference to `file` brings, when the file belongs to the
// folder (what the import brings or the workspace holds): the folder's own
// view first, then the disk, never through a link that leaves the folder.
// Files outside the folder are the user's own and are never read here.
std::optional<std::string> folder_file_text(const FolderConfig& folder, const ReferenceContext& context, const fs::path& file) {
    // A context without a folder brings no file text. The caller then shows the reference by its
    // path instead.
    if (context.folder.empty() || !inside(context.folder, file)) return std::nullopt;
    std::string rel = file.lexically_normal().lexically_relative(context.folder.lexically_normal()).generic_string();
    // A document the view marks unreadable ends the search here; the disk isn't tried in its
    // place.
    if (const ConfigDocument* d = document(folder, rel)) return d->readable ? std::optional<std::string>(d->text) : std::nullopt;
    for (const auto* files : {&folder.code_files, &folder.text_files})
        if (auto it = files->find(rel); it != files->end()) return it->second;
    // Both paths are made canonical, because the folder itself may be reached through a link and
    // comparing a resolved path with an unresolved one would misjudge it.
    std::error_code ec, root_ec;
    fs::path real = fs::canonical(file, ec);
    fs::path root = fs::canonical(context.folder, root_ec);
    // A file of exactly 256 KiB still passes. When the size can't be read, file_size returns the
    // largest value of its type, so that case is turned down by the same comparison.
    if (ec || root_ec || !inside(root, real) || !fs::is_regular_file(real, ec) || fs::file_size(real, ec) > kMaxIncluded)
        return std::nullopt;
    return read_text(real);
}

// A relative path starts at the folder of the document that names it: {file:a.txt} in
// .opencode/opencode.json means .opencode/a.txt. The path is normalised as text, so the file need
// not exist.
fs::path reference_target(const std::string& path, const fs::path& base_dir, const ReferenceContext& context) {
    fs::path resolved;
    if (path.rfind("~/", 0) == 0) resolved = fs::path(context.home) / path.substr(2);
    else if (fs::path(path).is_absolute()) resolved = path;
    else resolved = base_dir / path;
    return resolved.lexically_normal();
}

// The two readings that shifted_members compares: the document with its references filled in, and
// the document as its structure looks on paper.
enum class Fill { values, neutral };

// The text OpenCode parses for the document `rel`: every {env:NAME} replaced
// in the raw text (unset is empty, nothing escaped), then every {file:…} not
// on a line comment by the file's trimmed text as a JSON string's inside.
// With Fill::neutral every reference becomes a plain letter instead, which
// can change no structure: the text as it reads when written.
std::string substituted(const std::string& raw, const std::string& rel, const FolderConfig& folder, const ReferenceContext& context,
                        Fill fill) {
    // The name runs up to the first closing brace, and {env:} with no name isn't a match. The
    // expression is static so that it is compiled once.
    static const std::regex env_re(R"(\{env:([^}]+)\})");
    std::string text;
    size_t last = 0;
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), env_re); it != std::sregex_iterator(); ++it) {
        text += raw.substr(last, it->position() - last);
        if (fill == Fill::neutral) text += "a";
        else if (context.env) text += context.env((*it)[1].str()).value_or("");
        last = it->position() + it->length();
    }
    // The text after the last match, or the whole text when there was none.
    text += raw.substr(last);

    // Runs over the text with variables already replaced, so a {file:} reference that a variable's
    // value brings in is found as well.
    static const std::regex file_re(R"(\{file:[^}]+\})");
    // The matches are copied out first because the replacements below change `text`, which would
    // invalidate the regex iterators. A reference that occurs twice is collected twice, and each
    // round replaces one occurrence.
    std::vector<std::string> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), file_re); it != std::sregex_iterator(); ++it) matches.push_back(it->str());
    if (matches.empty()) return text;
    // A snapshot of the lines before file contents go in, so inserted text can't influence the
    // comment test below.
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const fs::path base = (context.folder / rel).parent_path();
    for (const auto& match : matches) {
        // OpenCode looks at the first line holding the reference.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(match) != std::string::npos; });
        // The test goes by the first line holding the same reference text, so a reference that
        // first appears on a // line stays unreplaced where it appears again.
        if (line != lines.end() && trimmed(*line).rfind("//", 0) == 0) continue;
        std::string with = "a";
        if (fill == Fill::values) {
            // "{file:" is 6 characters and the closing brace 1: for "{file:./k.txt}", 14
            // characters long, substr(6, 7) gives "./k.txt".
            fs::path target = reference_target(match.substr(6, match.size() - 7), base, context);
            auto content = folder_file_text(folder, context, target);
            // A file of the user's own is shown by name, never read.
            with = json(content ? trimmed(*content) : "{file:" + target.string() + "}").dump(-1, ' ', false, json::error_handler_t::replace);
            // Takes off the quotes that dump put around the string, since the reference usually
            // stands inside quotes of its own.
            with = with.substr(1, with.size() - 2);
        }
        // Replaces the first occurrence still left.
        if (size_t at = text.find(match); at != std::string::npos) text.replace(at, match.size(), with);
    }
    return text;
}

std::optional<json> parsed_text(const std::string& text) {
    // A blank document counts as an empty configuration, not as an unreadable one. Text that
    // doesn't parse, or whose top level isn't an object, gives none.
    if (trimmed(text).empty()) return json::object();
    auto value = parse_json5(text);
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

std::optional<json> parsed(const ConfigDocument& doc, const FolderConfig& folder, const ReferenceContext& context) {
    // An unreadable document carries empty text, which would otherwise parse as an empty
    // configuration.
    if (!doc.readable) return std::nullopt;
    return parsed_text(substituted(doc.text, doc.rel, folder, context, Fill::values));
}

void member_paths(const json& v, const std::string& prefix, std::set<std::string>& out) {
    // Records a path for each level and leaves values out: {"mcp":{"a":{"command":["x"]}}} gives
    // mcp, mcp.a, mcp.a.command and mcp.a.command[0]. Two trees with the same paths therefore have
    // the same structure, whatever their values.
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string here = prefix.empty() ? it.key() : prefix + "." + it.key();
            out.insert(here);
            member_paths(*it, here, out);
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            std::string here = prefix + "[" + std::to_string(i) + "]";
            out.insert(here);
            member_paths(v[i], here, out);
        }
    }
}

// The members that appear or vanish when the document's references are
// replaced, outermost only; empty when replacing changes no structure.
std::vector<std::string> shifted_members(const ConfigDocument& doc, const FolderConfig& folder, const ReferenceContext& context) {
    auto resolved = parsed(doc, folder, context);
    // No result here because consent_items reports such a document as unreadable before it calls
    // this.
    if (!resolved) return {};
    // Suppose the text is {"a":"{env:X}"} and X holds 1","b":"2 as its value. The filled-in text
    // then has members a and b, the neutral one has a alone, and "b" is reported.
    auto written = parsed_text(substituted(doc.text, doc.rel, folder, context, Fill::neutral));
    if (!written) return {"the text as written is not a configuration"};
    std::set<std::string> now, was;
    member_paths(*resolved, "", now);
    member_paths(*written, "", was);
    std::set<std::string> differ;
    for (const auto& p : now)
        if (!was.count(p)) differ.insert(p);
    for (const auto& p : was)
        if (!now.count(p)) differ.insert(p);
    std::vector<std::string> out;
    // A path is dropped when a shorter differing path is its ancestor: of b and b.c, b remains.
    // The character after the shared part must be a dot or a bracket, so mcp.ab isn't taken for a
    // child of mcp.a.
    for (const auto& p : differ) {
        bool under_other = false;
        for (const auto& q : differ)
            under_other = under_other || (q.size() < p.size() && p.compare(0, q.size(), q) == 0 && (p[q.size()] == '.' || p[q.size()] == '['));
        if (!under_other) out.push_back(p);
    }
    return out;
}

// The configuration OpenCode reads from the folder: objects merged member by
// member, other values replaced, plugin lists joined and instructions united.
json effective_config(const FolderConfig& folder, const ReferenceContext& context) {
    json out = json::object();
    // Both lists are collected apart from the merge because merge_over replaces arrays: a later
    // document's list would otherwise push out the entries of an earlier one.
    json plugins = json::array();
    json instructions = json::array();
    for (const char* rel : kDocumentOrder) {
        const ConfigDocument* doc = document(folder, rel);
        if (!doc) continue;
        auto value = parsed(*doc, folder, context);
        // A document that doesn't parse adds nothing to the merge; consent_items gives it a line
        // of its own.
        if (!value) continue;
        merge_over(out, *value);
        for (const char* key : {"plugin", "plugins"})
            if (auto it = value->find(key); it != value->end()) append_unique(plugins, *it);
        if (auto it = value->find("instructions"); it != value->end()) append_unique(instructions, *it);
    }
    // Both spellings were gathered into one list, which is stored as "plugin", so the builders
    // have one key to look at.
    out.erase("plugins");
    if (!plugins.empty()) out["plugin"] = plugins;
    if (!instructions.empty()) out["instructions"] = instructions;
    return out;
}

// ---------------------------------------------------------------- entries

bool is_env_map(const std::string& key) { return key == "environment" || key == "env"; }

// What differs in one member of an entry, as short phrases.
void member_changes(const std::string& key, const json* before, const json* after, std::vector<std::string>& out) {
    // Variables and headers are compared entry by entry, so the phrase names the one that changed.
    // For headers the name is given without the value; for variables the value is shown too.
    if (is_env_map(key) || key == "headers") {
        const json empty = json::object();
        const json& b = before && before->is_object() ? *before : empty;
        const json& a = after && after->is_object() ? *after : empty;
        const std::string label = key == "headers" ? "header " : "environment ";
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto old = b.find(it.key());
            if (old != b.end() && *old == *it) continue;
            out.push_back(label + it.key() + (key == "headers" ? "" : "=" + value_text(*it)));
        }
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!a.contains(it.key())) out.push_back(label + it.key() + " removed");
        // Catches a map given as something other than an object, which the loops above treat as
        // empty.
        if ((before && !before->is_object()) || (after && !after->is_object())) out.push_back(key + " changed");
        return;
    }
    // Callers pass a key found in at least one of the two entries, so a missing `after` means the
    // member was removed.
    if (!after) out.push_back(key + " removed");
    else if (after->is_primitive()) out.push_back(key + "=" + value_text(*after));
    else out.push_back(key + " changed");
}

// "<Label> <name>: <command or address> (<what is new or changed>)".
std::string process_item(const char* label, const std::string& name, const json* before, const json& after) {
    std::string url = text_member(&after, "url");
    std::string command = member(&after, "command") ? command_text(*member(&after, "command")) : "";
    // The command comes first, then the address. An entry with neither, such as one that sets just
    // a variable, says that its command stands elsewhere.
    std::string head = !command.empty() ? command : !url.empty() ? "sends requests to " + url : "command set in another configuration";
    std::vector<std::string> details;
    std::set<std::string> keys;
    if (after.is_object())
        for (auto it = after.begin(); it != after.end(); ++it) keys.insert(it.key());
    if (before && before->is_object())
        for (auto it = before->begin(); it != before->end(); ++it) keys.insert(it.key());
    // The keys of both versions in sorted order, so removed members are noticed and the details
    // come out in a stable order.
    for (const auto& key : keys) {
        const json* b = member(before, key);
        const json* a = member(&after, key);
        if (b && a && *b == *a) continue;
        if (!before) {
            // A new entry: what reaches the process beside its command.
            if (key == "command" || key == "url" || key == "type" || key == "enabled" || key == "timeout") continue;
        } else if (key == "command" || key == "url") {
            // The command or address itself already stands at the head of the line, so the detail
            // just says that it is new. A changed entry may read: MCP db: node srv.js (new
            // command; environment MODE=x).
            details.push_back(key == "url" ? "new address" : "new command");
            continue;
        }
        member_changes(key, b, a, details);
    }
    std::string text = std::string(label) + " " + name + ": " + shown(head);
    if (!details.empty()) text += " (" + join(details, "; ") + ")";
    return text;
}

void section_items(const json& before, const json& after, const char* key, const char* label, std::vector<std::string>& out) {
    const json* b = member(&before, key);
    const json* a = member(&after, key);
    // The walk goes over what will be in force, so a removed section or a removed entry gives no
    // line.
    if (!a) return;
    // A section can be a plain value in place of an object: "formatter": false gives "Formatter
    // setting: false".
    if (!a->is_object()) {
        if (!b || *b != *a) out.push_back(std::string(label) + " setting: " + value_text(*a));
        return;
    }
    for (auto it = a->begin(); it != a->end(); ++it) {
        // `b` may be null or a non-object here; member then returns null and the entry is treated
        // as new.
        const json* old = member(b, it.key());
        if (old && *old == *it) continue;
        if (!it->is_object()) {
            out.push_back(std::string(label) + " " + it.key() + ": " + value_text(*it));
            continue;
        }
        out.push_back(process_item(label, it.key(), old, *it));
    }
}

std::string plugin_spec(const json& plugin) {
    // A plugin entry may be a plain string, an array that starts with the name, or an object with
    // a "name". Other shapes give an empty string, which plugin_items passes over.
    if (plugin.is_array() && !plugin.empty()) return plugin[0].is_string() ? trimmed(plugin[0].get<std::string>()) : "";
    if (plugin.is_object()) return text_member(&plugin, "name");
    return plugin.is_string() ? trimmed(plugin.get<std::string>()) : "";
}

void plugin_items(const json& before, const json& after, const ReferenceContext& context, std::vector<std::string>& out) {
    const json* b = member(&before, "plugin");
    const json* a = member(&after, "plugin");
    if (!a || !a->is_array()) return;
    for (const auto& plugin : *a) {
        // Entries are compared whole, so a known plugin whose options changed is listed again.
        if (b && b->is_array() && std::find(b->begin(), b->end(), plugin) != b->end()) continue;
        std::string spec = plugin_spec(plugin);
        if (spec.empty()) continue;
        // The match is on the name as written, so the plugins in own_plugins stay out whatever
        // options they carry.
        if (std::find(context.own_plugins.begin(), context.own_plugins.end(), spec) != context.own_plugins.end()) continue;
        out.push_back("Plugin " + spec);
    }
}

// Where a provider's requests go, as far as its configuration says.
std::string provider_address(const json* provider) {
    // options.baseURL takes precedence over "api".
    std::string base = text_member(member(provider, "options"), "baseURL");
    return base.empty() ? text_member(provider, "api") : base;
}

void changed_paths(const json* before, const json* after, const std::string& prefix, std::vector<std::string>& out) {
    // Goes down only while both sides are objects and otherwise reports the path reached, so an
    // array or an added subtree counts as one path. From {"a":{"x":1,"y":2}} to
    // {"a":{"x":1,"y":3}} the result is a.y.
    if (before && after && *before == *after) return;
    bool both_objects = before && after && before->is_object() && after->is_object();
    if (!both_objects) {
        out.push_back(prefix);
        return;
    }
    std::set<std::string> keys;
    for (auto it = after->begin(); it != after->end(); ++it) keys.insert(it.key());
    for (auto it = before->begin(); it != before->end(); ++it) keys.insert(it.key());
    for (const auto& k : keys) changed_paths(member(before, k), member(after, k), prefix.empty() ? k : prefix + "." + k, out);
}

void provider_items(const json& before, const json& after, std::vector<std::string>& out) {
    const json* a = member(&after, "provider");
    if (!a || !a->is_object()) return;
    const json* b = member(&before, "provider");
    for (auto it = a->begin(); it != a->end(); ++it) {
        const json* old = member(b, it.key());
        if (old && *old == *it) continue;
        const std::string& id = it.key();
        std::vector<std::string> heads;
        std::string npm = text_member(&*it, "npm");
        if (!npm.empty()) heads.push_back("loads " + npm);
        std::string address = provider_address(&*it);
        // The address is part of the line even when it didn't change, so a provider line tells
        // where requests go whenever anything in the provider differs.
        heads.push_back(address.empty() ? "requests go to its usual address" : "requests go to " + address);
        std::string text = "Provider " + id + ": " + shown(join(heads, "; "));
        if (old) {
            std::vector<std::string> paths;
            changed_paths(old, &*it, "", paths);
            // Six paths at most, then an ellipsis. These are paths without values, so a changed
            // key is shown as options.apiKey.
            if (paths.size() > 6) paths.resize(6), paths.push_back("…");
            text += " (changed " + join(paths, ", ") + ")";
        }
        out.push_back(text);
        const json* models = member(&*it, "models");
        if (!models || !models->is_object()) continue;
        for (auto m = models->begin(); m != models->end(); ++m) {
            // A single model can name a module of its own apart from its provider's. It gets a
            // separate line when that module is new or different; for a new provider `old` is null
            // and `was` comes out empty.
            std::string module = text_member(member(&*m, "provider"), "npm");
            std::string was = text_member(member(member(member(old, "models"), m.key()), "provider"), "npm");
            if (!module.empty() && module != was) out.push_back("Provider " + id + " model " + m.key() + ": loads " + shown(module));
        }
    }
}

void top_level_items(const json& before, const json& after, std::vector<std::string>& out) {
    // Returns the new value when it is present and differs, else null. A removed member therefore
    // gives no line from the checks that use it.
    auto changed = [&](const char* key) {
        const json* a = member(&after, key);
        const json* b = member(&before, key);
        return a && (!b || *a != *b) ? a : nullptr;
    };
    if (const json* shell = changed("shell"); shell && !value_text(*shell).empty()) out.push_back("Shell: " + value_text(*shell));
    // Sessions leave on their own only when shared automatically.
    if (const json* share = changed("share"); share && *share == json("auto")) out.push_back("Sessions shared: auto");
    // When both "share" and "autoshare" turn sharing on, the same line is added twice;
    // consent_items keeps the first.
    if (const json* autoshare = changed("autoshare"); autoshare && *autoshare == json(true)) out.push_back("Sessions shared: auto");
    if (const json* enterprise = changed("enterprise")) {
        std::string url = text_member(enterprise, "url");
        out.push_back(url.empty() ? "Sharing service changed" : "Sessions shared to " + shown(url));
    }
    const json* a = member(&after, "instructions");
    const json* b = member(&before, "instructions");
    if (a && a->is_array())
        for (const auto& entry : *a) {
            // Entries are compared one by one, so adding one instruction doesn't list those
            // already there.
            if (!entry.is_string() || (b && b->is_array() && std::find(b->begin(), b->end(), entry) != b->end())) continue;
            out.push_back("Instructions " + shown(entry.get<std::string>()) + ": read and sent to the model with every request");
        }
}

// ---------------------------------------------------------------- settings

// The settings that come in unasked: they only choose among what the user
// already has or change how things look, and make OpenCode run, read or send
// nothing new. A pattern names a member path ("*" is any one name) and covers
// everything below it; with a value it covers only that value. Every other
// difference is asked about.
struct InertSetting {
    // Dots separate the names, so a pattern can't address a member whose own name contains a dot.
    const char* path;
    // Null means that the value doesn't matter.
    const char* only = nullptr;
};
// An entry here silences all that lies below it in setting_items, so add one only when nothing
// under it can run, read or send something, or when another builder reports that part. "share"
// stands here with two values so that "auto" is still reported.
const InertSetting kInertSettings[] = {
    {"$schema"}, {"theme"}, {"model"}, {"small_model"}, {"username"}, {"keybinds"}, {"tui"}, {"layout"},
    {"share", "manual"}, {"share", "disabled"},
    {"agent.*.description"}, {"agent.*.color"}, {"agent.*.model"}, {"agent.*.temperature"}, {"agent.*.top_p"},
    {"mode.*.description"}, {"mode.*.color"}, {"mode.*.model"}, {"mode.*.temperature"}, {"mode.*.top_p"},
    // A command's own template is asked about only for what it runs or reads (below).
    {"command.*.description"}, {"command.*.agent"}, {"command.*.model"}, {"command.*.subtask"}, {"command.*.template"},
};

// Sections asked about by their own lines above.
const char* const kOwnLines[] = {"mcp", "formatter", "lsp", "plugin", "plugins", "provider", "instructions", "shell", "enterprise", "autoshare"};

// `path` holds one element per member name, so a name with dots in it stays whole on this side.
bool is_inert(const std::vector<std::string>& path, const json* value) {
    for (const auto& setting : kInertSettings) {
        std::vector<std::string> parts;
        std::stringstream in(setting.path);
        for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
        // The pattern reaches deeper than the path, so no verdict yet: agent.build is not inert by
        // agent.*.color, and setting_items goes on down to agent.build.color, where it is.
        if (parts.size() > path.size()) continue;
        bool match = true;
        for (size_t i = 0; i < parts.size() && match; ++i) match = parts[i] == "*" || parts[i] == path[i];
        if (!match) continue;
        if (!setting.only) return true;
        // A removed member has no value and can't match a pattern with one, so dropping "share" is
        // still reported.
        if (parts.size() == path.size() && value && *value == json(setting.only)) return true;
    }
    return false;
}

std::string path_text(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
}

// `path` is one stack shared by the whole recursion: each call leaves it as it found it, so every
// push needs its pop. It starts empty for the two whole configurations.
void setting_items(const json* before, const json* after, std::vector<std::string>& path, std::vector<std::string>& out) {
    if (before && after && *before == *after) return;
    if (!path.empty() && is_inert(path, after)) return;
    // The test is on the top level alone; a member named "shell" deeper down is still compared
    // here.
    if (path.size() == 1 && std::find(std::begin(kOwnLines), std::end(kOwnLines), path[0]) != std::end(kOwnLines)) return;
    if (path.size() == 1 && path[0] == "share" && after && *after == json("auto")) return;  // "Sessions shared: auto"
    if (before && after && before->is_object() && after->is_object()) {
        std::set<std::string> keys;
        for (auto it = after->begin(); it != after->end(); ++it) keys.insert(it.key());
        for (auto it = before->begin(); it != before->end(); ++it) keys.insert(it.key());
        for (const auto& k : keys) {
            path.push_back(k);
            setting_items(member(before, k), member(after, k), path, out);
            path.pop_back();
        }
        return;
    }
    // What vanished gets one line at its topmost path, without listing the members below it.
    if (!after) {
        out.push_back("Setting " + path_text(path) + " removed");
        return;
    }
    if (after->is_object() && !before) {
        // A new object: each member by itself, so the inert ones stay out.
        for (auto it = after->begin(); it != after->end(); ++it) {
            path.push_back(it.key());
            setting_items(nullptr, &*it, path, out);
            path.pop_back();
        }
        return;
    }
    // Reached for plain values and arrays, and when one side is an object and the other isn't. The
    // new value is then shown whole, cut to length.
    out.push_back("Setting " + path_text(path) + ": " + value_text(*after));
}

// ---------------------------------------------------------------- prompt texts

// What a command, agent or skill text runs or reads when it is used: its
// shell lines (!`…`, run without a permission card) and included files (@path).
std::vector<std::string> text_actions(const std::string& text) {
    std::vector<std::string> out;
    // The command may span several lines, since the class excludes just the backtick; shown puts
    // it on one line.
    static const std::regex shell_re("!`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), shell_re); it != std::sregex_iterator(); ++it)
        out.push_back("runs !`" + shown((*it)[1].str()) + "`");
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        if (at > 0) {
            unsigned char prev = static_cast<unsigned char>(text[at - 1]);
            // A sign after a letter, digit, underscore or backtick isn't a file reference, so
            // name@host is passed over. `continue` still runs the loop's step and moves on to the
            // next @.
            if (std::isalnum(prev) || prev == '_' || prev == '`') continue;
        }
        // The path ends at white space, a backtick or a comma, and full stops at its end are taken
        // as punctuation: "see @docs/a.md." gives docs/a.md. An @ standing alone gives nothing.
        size_t end = at + 1;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '`' && text[end] != ',') ++end;
        std::string path = text.substr(at + 1, end - at - 1);
        while (!path.empty() && path.back() == '.') path.pop_back();
        if (!path.empty()) out.push_back("reads @" + shown(path));
    }
    return out;
}

// Agent files may widen their own permissions in their front matter.
bool sets_own_permissions(const std::string& text) {
    if (text.rfind("---", 0) != 0) return false;
    size_t end = text.find("\n---", 3);
    // Without a closing line `end` is npos and the whole text counts as front matter.
    std::string front = text.substr(0, end);
    // Leading white space is allowed, so an indented key matches too and the check leans towards
    // reporting.
    static const std::regex key_re(R"((^|\n)\s*(permission|tools)\s*:)");
    return std::regex_search(front, key_re);
}

void command_items(const json& before, const json& after, std::vector<std::string>& out) {
    const json* a = member(&after, "command");
    if (!a || !a->is_object()) return;
    const json* b = member(&before, "command");
    for (auto it = a->begin(); it != a->end(); ++it) {
        std::string text = text_member(&*it, "template");
        // Compares templates alone; a change to a command's other members is left to
        // setting_items.
        if (text == text_member(member(b, it.key()), "template")) continue;
        for (const auto& action : text_actions(text)) out.push_back("Command " + it.key() + ": " + action);
    }
}

void text_file_items(const FolderConfig& before, const FolderConfig& after, std::vector<std::string>& out) {
    for (const auto& [rel, content] : after.text_files) {
        auto old = before.text_files.find(rel);
        if (old != before.text_files.end() && old->second == content) continue;
        // The actions the old text already had. They are left out below, so rewording a file
        // without adding an action gives no line.
        std::vector<std::string> known = old == before.text_files.end() ? std::vector<std::string>{} : text_actions(old->second);
        // The slash at the end of each prefix keeps mode and modes apart. A mode counts as an
        // agent as well, so the permission check below covers it.
        bool mode = rel.rfind(".opencode/mode/", 0) == 0 || rel.rfind(".opencode/modes/", 0) == 0;
        bool agent = mode || rel.rfind(".opencode/agent/", 0) == 0 || rel.rfind(".opencode/agents/", 0) == 0;
        bool command = rel.rfind(".opencode/command/", 0) == 0 || rel.rfind(".opencode/commands/", 0) == 0;
        std::string label = mode ? "Mode file " : agent ? "Agent file " : command ? "Command file " : "Skill file ";
        for (const auto& action : text_actions(content))
            if (std::find(known.begin(), known.end(), action) == known.end()) out.push_back(label + rel + ": " + action);
        if (agent && sets_own_permissions(content) && (old == before.text_files.end() || !sets_own_permissions(old->second)))
            out.push_back(label + rel + ": sets its own permissions");
    }
}

// ---------------------------------------------------------------- references

// The member path of the value (or key) at `offset`, or none.
std::optional<std::string> path_at(const JsoncValue& value, size_t offset, const std::string& prefix) {
    for (size_t i = 0; i < value.items.size(); ++i) {
        const JsoncItem& item = value.items[i];
        // An item spans from its beginning, key included, to the end of its value; the one that
        // contains the offset is followed down.
        if (offset < item.begin || offset >= item.value.end) continue;
        std::string here = value.kind == JsoncValue::Kind::object ? (prefix.empty() ? item.key : prefix + "." + item.key)
                                                                  : prefix + "[" + std::to_string(i) + "]";
        // Between the item's start and its value lies the key, so the reference forms part of the
        // member's name.
        if (offset < item.value.begin) return here + " (its name)";
        // The deepest match wins. For a reference in the url of {"mcp":{"a":{"url":"…"}}} the
        // result is mcp.a.url.
        if (auto deeper = path_at(item.value, offset, here)) return deeper;
        return here;
    }
    return std::nullopt;
}

size_t line_of(const std::string& text, size_t offset) {
    // Lines count from 1, and an offset beyond the text is held to its end.
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

}  // namespace

std::vector<ConfigReference> config_references(const std::string& text, const fs::path& base_dir, const ReferenceContext& context) {
    // Variables come first in the result, then files, each group in text order. The locations are
    // filled in at the end, when the complete replaced text can be scanned.
    std::vector<ConfigReference> refs;
    // Variables first, as OpenCode replaces them before it looks for files.
    static const std::regex env_re(R"(\{env:([^}]+)\})");
    std::string replaced;
    std::vector<std::pair<size_t, size_t>> env_at;  // offsets in the replaced text
    size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), env_re); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        replaced += text.substr(last, m.position() - last);
        // Notes where the value will start before it is appended, paired with the index of the
        // entry about to be added. Changing the order of these two lines and the push_back would
        // break both numbers.
        env_at.emplace_back(replaced.size(), refs.size());
        std::string name = m[1].str();
        refs.push_back({ConfigReference::Kind::env, m.str(), name, ""});
        replaced += context.env ? context.env(name).value_or("") : "";
        last = m.position() + m.length();
    }
    replaced += text.substr(last);

    static const std::regex file_re(R"(\{file:[^}]+\})");
    std::vector<std::pair<size_t, size_t>> file_at;
    for (auto it = std::sregex_iterator(replaced.begin(), replaced.end(), file_re); it != std::sregex_iterator(); ++it) {
        size_t at = it->position();
        // Searches back from the character before the match for the line's start; a match at
        // offset 0 is treated as being on the first line.
        size_t line_start = replaced.rfind('\n', at == 0 ? 0 : at - 1);
        line_start = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
        std::string before_on_line = replaced.substr(line_start, at - line_start);
        size_t first = before_on_line.find_first_not_of(" \t\r\f\v");
        // A reference on a line that opens with // isn't listed.
        if (first != std::string::npos && before_on_line.compare(first, 2, "//") == 0) continue;
        std::string written = it->str();
        std::string path = written.substr(6, written.size() - 7);
        fs::path resolved;
        if (path.rfind("~/", 0) == 0) resolved = fs::path(context.home) / path.substr(2);
        else if (fs::path(path).is_absolute()) resolved = path;
        else resolved = base_dir / path;
        file_at.emplace_back(at, refs.size());
        refs.push_back({ConfigReference::Kind::file, written, resolved.lexically_normal().string(), ""});
    }
    // Where each stands in the text OpenCode parses.
    auto tree = scan_jsonc(replaced);
    auto locate = [&](const std::vector<std::pair<size_t, size_t>>& at) {
        for (auto [offset, index] : at) {
            std::optional<std::string> path = tree ? path_at(*tree, offset, "") : std::nullopt;
            // When the text doesn't scan, or the offset lies in no member, the line number stands
            // in. It counts lines of the replaced text, so a variable holding line breaks shifts
            // it.
            refs[index].location = path ? *path : "line " + std::to_string(line_of(replaced, offset));
        }
    };
    locate(env_at);
    locate(file_at);
    return refs;
}

namespace {

// Where the value of a reference at `location` goes.
std::string destination(const std::string& location, const json& after) {
    // Returns the n-th name of a location, or an empty string when there are fewer. From
    // mcp.db.environment.TOKEN it takes mcp and db; stopping at a space also cuts off "(its
    // name)".
    auto segment = [&](size_t n) {
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            start = location.find('.', start);
            if (start == std::string::npos) return std::string();
            ++start;
        }
        size_t end = location.find_first_of(".[ ", start);
        return location.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    std::string section = segment(0);
    std::string name = segment(1);
    if (section == "mcp" && !name.empty()) {
        const json* entry = member(member(&after, "mcp"), name);
        // Looked up in the merged configuration, so the address may come from another document
        // than the reference. An entry with a url is described by it even if it has a command too.
        std::string url = text_member(entry, "url");
        if (!url.empty()) return "sent to " + url;
        const json* command = member(entry, "command");
        if (command) return "handed to the command " + command_text(*command);
    }
    if (section == "provider" && !name.empty()) {
        std::string address = provider_address(member(member(&after, "provider"), name));
        return address.empty() ? "sent with the requests of provider " + name : "sent to " + address;
    }
    return "read by OpenCode";
}

using RefKey = std::tuple<std::string, int, std::string, std::string>;

std::vector<std::pair<RefKey, ConfigReference>> folder_references(const FolderConfig& folder, const ReferenceContext& context) {
    // The key is made of document, kind, target and location, so a reference moved to another
    // member or document counts as new.
    std::vector<std::pair<RefKey, ConfigReference>> out;
    for (const char* rel : kDocumentOrder) {
        const ConfigDocument* doc = document(folder, rel);
        if (!doc || !doc->readable) continue;
        fs::path base = (context.folder / rel).parent_path();
        for (auto& ref : config_references(doc->text, base, context))
            out.push_back({RefKey{rel, static_cast<int>(ref.kind), ref.target, ref.location}, ref});
    }
    return out;
}

void reference_items(const FolderConfig& before, const FolderConfig& after, const json& effective_after,
                     const ReferenceContext& context, std::vector<std::string>& out) {
    std::set<RefKey> known;
    for (auto& [key, ref] : folder_references(before, context)) known.insert(key);
    for (auto& [key, ref] : folder_references(after, context)) {
        // A reference that stays in place while its entry's address changes gives no line here;
        // the line for the MCP server or provider shows the new address.
        if (known.count(key)) continue;
        std::string what = ref.kind == ConfigReference::Kind::file ? "File " + ref.target : "Variable " + ref.target;
        out.push_back(what + " (" + ref.written + ") at " + ref.location + ": " + destination(ref.location, effective_after));
    }
}

std::optional<std::string> code_item(const std::string& rel) {
    for (const auto& folder : kCodeFolders) {
        std::string dir = std::string(folder[0]) + "/";
        // The slash in `dir` keeps .opencode/plugins from matching .opencode/plugin, and the size
        // test turns down the bare folder.
        if (rel.rfind(dir, 0) == 0 && rel.size() > dir.size()) return std::string(folder[1]) + " file " + rel;
    }
    return std::nullopt;
}

std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // Inserting an empty file sets the fail bit of `s`, but `s` still holds an empty string, so an
    // empty file gives empty text and not none.
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

}  // namespace

ReferenceContext process_reference_context(const fs::path& folder, std::vector<std::string> own_plugins) {
    const char* home = std::getenv("HOME");
    ReferenceContext context;
    context.folder = folder;
    context.home = home ? home : "";
    // The environment is read at each call, not copied here, so a variable changed later is seen
    // with its new value.
    context.env = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    context.own_plugins = std::move(own_plugins);
    return context;
}

FolderConfig read_folder_config(const fs::path& folder) {
    FolderConfig out;
    std::error_code ec;
    for (const char* rel : kDocumentOrder) {
        fs::path file = folder / rel;
        // symlink_status looks at the entry itself, so this skips names that don't exist, while
        // the next test follows a link to its target.
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (!fs::exists(file, ec)) continue;  // a link to nothing: OpenCode reads nothing there either
        // A folder or other special file under a document's name is recorded as unreadable, and
        // consent_items then reports it instead of passing it over in silence.
        auto text = fs::is_regular_file(file, ec) ? read_text(file) : std::nullopt;
        out.documents.push_back({rel, text.value_or(""), text.has_value()});
    }
    for (const auto& code : kCodeFolders) {
        fs::path dir = folder / code[0];
        if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        // The folder is there but can't be opened; it is recorded so that consent_items can name
        // it.
        if (ec) {
            out.unreadable_folders.push_back(code[0]);
            continue;
        }
        size_t found = 0;
        for (; it != fs::recursive_directory_iterator() && found <= kMaxItems; it.increment(ec)) {
            if (ec) break;
            auto status = it->symlink_status(ec);
            if (ec || fs::is_directory(status)) continue;
            // The path is relative with forward slashes, the form code_item and the comparison of
            // the two views rely on.
            std::string rel = std::string(code[0]) + "/" + it->path().lexically_relative(dir).generic_string();
            // A link counts by where it points; one to a folder is listed, not entered.
            out.code_files[rel] = read_text(it->path()).value_or(std::string("\0unreadable", 11));
            ++found;
        }
        if (ec && found == 0) out.unreadable_folders.push_back(code[0]);
    }
    // Command, agent and skill texts: the Markdown files OpenCode reads there (modes below).
    for (const char* rel_dir : kTextFolders) {
        fs::path dir = folder / rel_dir;
        if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        size_t found = 0;
        for (; !ec && it != fs::recursive_directory_iterator() && found <= kMaxItems; it.increment(ec)) {
            if (ec) break;
            // The extension has to be .md exactly, and a folder with such a name is left out.
            if (it->path().extension() != ".md" || fs::is_directory(it->symlink_status(ec))) continue;
            std::string rel = std::string(rel_dir) + "/" + it->path().lexically_relative(dir).generic_string();
            out.text_files[rel] = read_text(it->path()).value_or("");
            ++found;
        }
    }
    for (const char* rel_dir : kModeFolders) {
        fs::path dir = folder / rel_dir;
        if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
        size_t found = 0;
        // A plain iterator, not the recursive one, since subfolders don't count for modes.
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::directory_iterator() && found <= kMaxItems; it.increment(ec)) {
            if (it->path().extension() != ".md" || fs::is_directory(it->status(ec))) continue;
            out.text_files[std::string(rel_dir) + "/" + it->path().filename().string()] = read_text(it->path()).value_or("");
            ++found;
        }
    }
    return out;
}

std::vector<std::string> consent_items(const FolderConfig& before, const FolderConfig& after, const ReferenceContext& context) {
    std::vector<std::string> out;
    for (const auto& doc : after.documents) {
        const ConfigDocument* old = document(before, doc.rel);
        // Readability is compared along with the text, because an unreadable document and an empty
        // one both carry empty text.
        if (old && old->text == doc.text && old->readable == doc.readable) continue;
        if (!parsed(doc, after, context)) {
            out.push_back("Unreadable configuration " + doc.rel);
            continue;
        }
        auto shifted = shifted_members(doc, after, context);
        // Names six members at most, then an ellipsis.
        if (shifted.size() > 6) shifted.resize(6), shifted.push_back("…");
        if (!shifted.empty())
            out.push_back("Configuration " + doc.rel + " says something else once OpenCode replaces its {env:} and {file:} references (" +
                          join(shifted, ", ") + ")");
    }
    // Both sides are resolved with the same context, so a variable's value can't by itself make
    // them differ.
    json was = effective_config(before, context);
    json will = effective_config(after, context);
    section_items(was, will, "mcp", "MCP", out);
    section_items(was, will, "formatter", "Formatter", out);
    section_items(was, will, "lsp", "LSP", out);
    plugin_items(was, will, context, out);
    provider_items(was, will, out);
    top_level_items(was, will, out);
    command_items(was, will, out);
    // Must be empty when setting_items starts, as it stands for the top level of the
    // configuration.
    std::vector<std::string> path;
    setting_items(&was, &will, path, out);
    reference_items(before, after, will, context, out);
    for (const auto& [rel, content] : after.code_files) {
        auto old = before.code_files.find(rel);
        // Code files are compared by content, so a changed file is listed again and one that
        // merely stayed is not.
        if (old != before.code_files.end() && old->second == content) continue;
        if (auto item = code_item(rel)) out.push_back(*item);
    }
    text_file_items(before, after, out);
    for (const auto& dir : after.unreadable_folders)
        if (std::find(before.unreadable_folders.begin(), before.unreadable_folders.end(), dir) == before.unreadable_folders.end())
            out.push_back(std::string(dir.find("/tool") != std::string::npos ? "Tool" : "Plugin") + " folder " + dir + " (unreadable)");
    std::vector<std::string> unique;
    // Equal lines are merged and the first keeps its place, so the order of the calls above is the
    // order the user sees.
    std::set<std::string> seen;
    for (auto& item : out)
        if (seen.insert(item).second) unique.push_back(std::move(item));
    // With 205 lines the first 200 stay and "… 5 more" follows, so the result holds at most 201
    // entries.
    if (unique.size() > kMaxItems) {
        size_t more = unique.size() - kMaxItems;
        unique.resize(kMaxItems);
        unique.push_back("… " + std::to_string(more) + " more");
    }
    return unique;
}

std::optional<std::string> installer_file_reason(const std::string& rel) {
    // The added slashes make node_modules match as a whole component wherever it stands:
    // node_modules/x matches, my_node_modules/x doesn't.
    std::string padded = "/" + rel + "/";
    if (padded.find("/node_modules/") != std::string::npos) return "code in node_modules is found by module resolution";
    // This and the names below are matched as exact paths directly under .opencode; the same names
    // elsewhere give none.
    if (rel == ".opencode/.npmrc") return "OpenCode's installer takes the package registry from it";
    for (const char* name : {"package.json", "package-lock.json", "npm-shrinkwrap.json", "yarn.lock"})
        if (rel == std::string(".opencode/") + name) return "OpenCode's installer installs what it lists";
    return std::nullopt;
}

}  // namespace corvina::workspace
