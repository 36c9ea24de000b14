/*
 * Turns a decoded JSON value into a command and lists, writes or deletes the Markdown files that
 * hold such commands. The three file operations trim the scope and project folder, then let
 * opencode_commands_dir choose the folder. Write and delete both pass the name through
 * sanitize_command_name, so the same input leads to the same file. On the way to disk
 * command_file_text builds the text and write_text_file stores it. Nothing is kept between calls,
 * and failures travel back as error texts.
 */
#include "opencode/command_files.h"

#include "opencode/config.h"
#include "opencode/files.h"
#include "opencode/text.h"
#include "util/utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

// Returns nothing both for null and for a wrong type; only the wrong type fills `error`, so the
// caller has to look at that text to tell the two apart.
std::optional<std::string> opt_string_field(const json& v, std::string& error) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) {
        error = invalid_type(v, "a string");
        return std::nullopt;
    }
    return v.get<std::string>();
}

// Reads the six fields from their values in declaration order; a null
// pointer is an absent field.
Result<OpencodeCommand> read_fields(const json* fields[6]) {
    static const char* keys[6] = {"name", "description", "template", "agent", "model", "subtask"};
    OpencodeCommand c;
    // The required fields, name and template, are checked before the optional ones, so a missing
    // template is reported even when description also has a wrong type. An explicit null counts as
    // present here and fails as a wrong type.
    for (int i : {0, 2}) {
        if (!fields[i]) return err(std::string("missing field `") + keys[i] + "`");
        if (!fields[i]->is_string()) return err(invalid_type(*fields[i], "a string"));
    }
    c.name = fields[0]->get<std::string>();
    c.template_text = fields[2]->get<std::string>();
    std::string error;
    std::optional<std::string>* texts[3] = {&c.description, &c.agent, &c.model};
    // Pairs each optional text with its place in `fields`: k = 1 reads fields[3] into c.agent. The
    // three arrays have to change together.
    int at[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k) {
        if (!fields[at[k]]) continue;
        *texts[k] = opt_string_field(*fields[at[k]], error);
        if (!error.empty()) return err(error);
    }
    // Null leaves subtask unset, just like an absent field; false is stored as a value of its own.
    if (fields[5] && !fields[5]->is_null()) {
        if (!fields[5]->is_boolean()) return err(invalid_type(*fields[5], "a boolean"));
        c.subtask = fields[5]->get<bool>();
    }
    return c;
}

std::string trimmed_project(const std::string& project_dir) { return trim_text(project_dir); }

}  // namespace

Result<OpencodeCommand> opencode_command_from_json(const json& value) {
    // Both input forms end up as six pointers into `value`, in the order read_fields expects, so
    // the types are checked in one place. Nothing is copied until then, and `value` must outlive
    // the call.
    const json* fields[6] = {};
    if (value.is_array()) {
        // Too many and too few elements get different texts: seven values answer "invalid length
        // 7, expected fewer elements in array", four name the struct and its 6 elements.
        if (value.size() > 6) return err("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        if (value.size() < 6) {
            return err("invalid length " + std::to_string(value.size()) +
                       ", expected struct OpencodeCommand with 6 elements");
        }
        for (size_t i = 0; i < 6; ++i) fields[i] = &value[i];
        return read_fields(fields);
    }
    if (!value.is_object()) return err(invalid_type(value, "struct OpencodeCommand"));
    static const char* keys[6] = {"name", "description", "template", "agent", "model", "subtask"};
    for (int i = 0; i < 6; ++i) {
        auto it = value.find(keys[i]);
        if (it != value.end()) fields[i] = &*it;
    }
    return read_fields(fields);
}

Result<fs::path> opencode_commands_dir(const std::string& scope, const std::string& project_dir) {
    // The comparison is exact, so callers trim the scope first. The project folder is looked at
    // only for "workspace"; a global call succeeds with a blank one.
    if (scope == "global") {
        auto dir = user_config_dir();
        if (!dir) return err("Unable to resolve config directory");
        return *dir / "opencode" / "commands";
    }
    if (scope == "workspace") {
        auto project = folder_arg(project_dir);
        if (!project) return err(project.error());
        return fs::path(*project) / ".opencode" / "commands";
    }
    return err("scope must be 'workspace' or 'global'");
}

std::optional<std::string> sanitize_command_name(std::string_view raw) {
    std::string name = trim_text(raw);
    size_t slashes = name.find_first_not_of('/');
    if (slashes == std::string::npos) return std::nullopt;
    std::string kept;
    // Characters outside the set are dropped, not replaced, so different inputs can give the same
    // name: " /my cmd" and "mycmd" both become "mycmd". Dots and inner slashes go too, so "../x"
    // becomes "x" and cannot lead out of the folder.
    for (size_t i = slashes; i < name.size(); ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (ok) kept.push_back(c);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

// Without the escapes a double quote would end the value early and a line feed would start a new
// front matter line. For example, say "hi" becomes "say \"hi\"".
std::string quote_frontmatter_value(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// The command's name is not part of the text; the file name alone carries it. Optional fields that
// are absent or blank after trimming get no line, so a command with none of them still has the two
// "---" lines around nothing.
std::string command_file_text(const OpencodeCommand& c) {
    std::string text = "---\n";
    auto line = [&](const char* key, const std::optional<std::string>& value) {
        if (!value) return;
        std::string v = trim_text(*value);
        if (!v.empty()) text += std::string(key) + ": " + quote_frontmatter_value(v) + "\n";
    };
    line("description", c.description);
    line("agent", c.agent);
    line("model", c.model);
    // Only a stored true writes the line; false and unset produce the same text.
    if (c.subtask == true) text += "subtask: true\n";
    text += "---\n\n" + trim_text(c.template_text) + "\n";
    return text;
}

Result<json> list_opencode_commands(const std::string& raw_scope, const std::string& project_dir) {
    auto dir = opencode_commands_dir(trim_text(raw_scope), trimmed_project(project_dir));
    if (!dir) return err(dir.error());
    // A commands folder that does not exist is an empty list, not an error.
    if (!something_at(*dir)) return json::array();
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return err("Failed to read " + path_text(*dir) + ": " + cause_text(ec));
    std::vector<std::string> names;
    // A failed increment also makes the iterator equal to the end, so the loop stops and the error
    // is picked up after it instead of a partial list being returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string file = it->path().filename().native();
        // The size test keeps the compare in range and skips a file called just ".md", whose
        // command name would be empty.
        if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".md") != 0) continue;
        std::string name = file.substr(0, file.size() - 3);
        // File names are arbitrary bytes, while the answer is JSON text, so a name that is not
        // UTF-8 is left out.
        if (!is_valid_utf8(name)) continue;
        names.push_back(std::move(name));
    }
    if (ec) return err("Failed to read entry: " + cause_text(ec));
    // Directory order is unspecified; sorting by bytes makes the answer repeatable, with "Zed"
    // before "alpha".
    std::sort(names.begin(), names.end());
    return json(names);
}

Result<ExecResult> write_opencode_command(const std::string& raw_scope, const std::string& project_dir,
                                          const OpencodeCommand& command) {
    std::string scope = trim_text(raw_scope);
    auto name = sanitize_command_name(command.name);
    if (!name) return err("command.name is required");
    auto dir = opencode_commands_dir(scope, trimmed_project(project_dir));
    if (!dir) return err(dir.error());
    // The parent is created as a step of its own so that the error names the folder that failed,
    // for instance ".opencode" rather than ".opencode/commands".
    for (const fs::path& folder : {dir->parent_path(), *dir}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return err("Failed to create " + path_text(folder) + ": " + cause_text(ec));
    }
    fs::path file = *dir / (*name + ".md");
    if (trim_text(command.template_text).empty()) return err("command.template is required");
    auto written = write_text_file(file, command_file_text(command));
    if (!written) return err(written.error());
    return ExecResult{true, 0, "Wrote " + path_text(file), ""};
}

Result<ExecResult> delete_opencode_command(const std::string& raw_scope, const std::string& project_dir,
                                           const std::string& raw_name) {
    std::string scope = trim_text(raw_scope);
    auto name = sanitize_command_name(raw_name);
    if (!name) return err("name is required");
    auto dir = opencode_commands_dir(scope, trimmed_project(project_dir));
    if (!dir) return err(dir.error());
    fs::path file = *dir / (*name + ".md");
    // This test does not follow links, so a dangling link still counts as a command and can be
    // deleted. A missing command is a normal result with ok false and status 1, not an error of
    // the call.
    if (!entry_exists(file)) return ExecResult{false, 1, "", "Command not found: " + path_text(file)};
    // unlink removes a link itself and refuses a folder.
    if (::unlink(file.c_str()) != 0) {
        return err("Failed to delete " + path_text(file) + ": " + std::strerror(errno));
    }
    return ExecResult{true, 0, "Deleted " + path_text(file), ""};
}

}  // namespace corvina::opencode
