/*
 * Stores skills as folders holding a SKILL.md and commands as single Markdown files, in a
 * workspace or in OpenCode's global folder. A request's name is first checked or cleaned so that
 * it forms one path component, then joined to the folder of its scope, and then the file is read,
 * written or removed. Nothing is cached: listings and lookups read the files afresh, taking
 * descriptions from the front matter or the text. Expected failures travel back as Outcome values,
 * while a missing item is reported as an empty or false result.
 */
#include "tarnwell-server/skills.h"

#include "common/args.h"
#include "common/files.h"
#include "common/tokens.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace tarnwell {

namespace {

// A final newline yields one more, empty line: "a\n" gives "a" and "". An empty text gives a
// single empty line, so the result has at least one element.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        lines.push_back(companion::trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start)));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::string unquote(std::string v) {
    v = companion::trim(v);
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one. One matching pair is taken off, and escapes inside are left as they are.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = companion::trim(v.substr(1, v.size() - 2));
    return v;
}

// The first prose line outside the front matter and headings.
std::string first_prose_line(const std::string& text) {
    bool in_front = false;
    for (auto line : lines_of(text)) {
        if (line.empty()) continue;
        if (line == "---") {
            in_front = !in_front;
            continue;
        }
        if (in_front || line[0] == '#') continue;
        // Backticks are dropped because the line is shown as plain text. A line made of nothing
        // else becomes empty, and the search goes on.
        line.erase(std::remove(line.begin(), line.end(), '`'), line.end());
        // The limit counts bytes before the dots are added: a line of 200 bytes is returned as
        // 183, its first 180 and "...".
        if (!line.empty()) return line.size() > 180 ? line.substr(0, 180) + "..." : line;
    }
    return "";
}

// This is the time of the last status change (ctime) in milliseconds: 5 s and 250,000,000 ns give
// 5250. When the path can't be examined the result is 0.
uint64_t created_ms(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_ctim.tv_nsec / 1000000);
}

// A file that can't be read still gives an entry, with its name, scope and times but an empty
// description and trigger, so one bad file does not spoil a listing.
SkillInfo describe_skill(const std::string& name, ConfigScope scope, const fs::path& file) {
    SkillInfo info;
    info.name = name;
    info.scope = scope;
    info.file = file;
    auto text = companion::read_file_if_exists(file);
    if (text && *text) {
        json front = front_matter(**text);
        info.description = companion::text_or(front, "description");
        if (info.description.empty()) info.description = first_prose_line(**text);
        // "trigger" wins over "when"; the inner lookup supplies the fallback.
        info.trigger = companion::text_or(front, "trigger", companion::text_or(front, "when"));
    }
    info.updated_at = companion::modified_ms(file);
    // The folder's status may have changed after the file was last written, so the smaller value
    // is taken and the created time is not later than the updated one.
    info.created_at = std::min(info.updated_at, created_ms(file.parent_path()));
    return info;
}

std::string with_final_newline(std::string text) {
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    return text;
}

// Makes a double-quoted value that stays on one line, as front matter is read line by line. A raw
// line break would end the value early and let the rest pass for another key. The text say "hi"
// becomes "say \"hi\"".
std::string quote_value(const std::string& value) {
    std::string out = "\"";
    for (char c : companion::trim(value)) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out.push_back(c);
        }
    }
    return out + "\"";
}

// Empty results have two meanings, told apart by error: it is set when the value has the wrong
// type and left alone when the value is absent, null or blank. The caller must therefore look at
// error before the result.
std::optional<std::string> optional_text(const json& obj, const char* key, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        error = std::string("command.") + key + " must be a text";
        return std::nullopt;
    }
    std::string v = companion::trim(it->get<std::string>());
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace

json skill_json(const SkillInfo& info, const fs::path& workspace) {
    auto text_or_null = [](const std::string& v) { return v.empty() ? json(nullptr) : json(v); };
    return json{{"name", info.name},
                {"description", text_or_null(info.description)},
                {"path", display_path(info.file, workspace)},
                {"scope", info.scope == ConfigScope::project ? "project" : "global"},
                {"trigger", text_or_null(info.trigger)},
                {"createdAt", info.created_at},
                {"updatedAt", info.updated_at}};
}

std::string display_path(const fs::path& file, const fs::path& workspace) {
    std::string f = file.string();
    std::string ws = workspace.string();
    // The slash is part of the comparison, so "/srv/app2/x" is not taken to lie in "/srv/app". For
    // a file in "/srv/app" (8 characters) the result starts at position 9.
    if (!ws.empty() && f.compare(0, ws.size() + 1, ws + "/") == 0) return f.substr(ws.size() + 1);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        // With HOME set to "/home/u/", the trimmed h is "/home/u" and "/home/u/.config/x" is shown
        // as "~/.config/x". A file outside both folders keeps its full path.
        if (f.compare(0, h.size() + 1, h + "/") == 0) return "~/" + f.substr(h.size() + 1);
    }
    return f;
}

// Reads flat "key: value" lines and is no full YAML parser: values come out as texts, so a subtask
// of true is the text "true". The opening "---" must be the very first line; otherwise the result
// is an empty object.
json front_matter(const std::string& text) {
    json out = json::object();
    auto lines = lines_of(text);
    if (lines.empty() || lines[0] != "---") return out;
    for (size_t i = 1; i < lines.size() && lines[i] != "---"; ++i) {
        // The first colon splits the line, so "model: a:b" gives the value "a:b". Lines without a
        // colon are passed over.
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        std::string key = companion::trim(lines[i].substr(0, colon));
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = unquote(lines[i].substr(colon + 1));
        // The first use of a key wins, and empty values are left out, so a caller's fallback
        // applies to them as to a missing key. Keys were put in lower case above, so look them up
        // that way.
        if (!key.empty() && !value.empty() && !out.contains(key)) out[key] = value;
    }
    return out;
}

// The accepted name is used as a folder name. As dots and slashes are refused, it can't be "..",
// reach into another folder or match the dotted temporary folders of write_skill_bundle.
Outcome<std::string> validate_skill_name(const std::string& raw) {
    std::string name = companion::trim(raw);
    if (name.empty()) return companion::fail("skill name is required");
    // Hyphens may only stand singly between other characters: "my-skill" passes, while "-my",
    // "my-" and "my--skill" fail. The empty name was refused above, so front() and back() have a
    // character to read.
    bool ok = name.front() != '-' && name.back() != '-' && name.find("--") == std::string::npos && name.size() <= 64;
    for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (!ok) return companion::fail("skill name must be kebab-case");
    return name;
}

Outcome<fs::path> skills_root(ConfigScope scope, const fs::path& workspace) {
    // The folder must stay inside its owner (the workspace, or OpenCode's
    // global folder) once links are followed: a linked skills folder would
    // list, write and remove things elsewhere.
    fs::path base;
    if (scope == ConfigScope::project) {
        base = workspace;
    } else {
        auto dir = global_config_dir();
        if (!dir) return companion::fail(dir.error());
        base = *dir;
    }
    fs::path root = scope == ConfigScope::project ? base / ".opencode" / "skills" : base / "skills";
    if (!companion::is_within(base, root)) return companion::fail("the skills folder " + root.string() + " leads outside " + base.string());
    return root;
}

namespace {

// The folder of a valid skill name, refused when it is a link that leads
// out of its skills folder.
Outcome<fs::path> skill_dir(ConfigScope scope, const fs::path& workspace, const std::string& name) {
    auto valid = validate_skill_name(name);
    if (!valid) return companion::fail(valid.error());
    auto root = skills_root(scope, workspace);
    if (!root) return companion::fail(root.error());
    fs::path dir = *root / *valid;
    if (!companion::is_within(*root, dir)) return companion::fail("skill " + *valid + " leads outside " + root->string());
    return dir;
}

// A path such as "C:\x" or "c:x" starts with a drive letter. It would count as an ordinary
// relative name on POSIX systems, so it needs its own test.
bool drive_path(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

// A missing or refused skills folder gives an empty list and no error. Folders without a regular
// SKILL.md file are left out.
std::vector<SkillInfo> list_skills(ConfigScope scope, const fs::path& workspace) {
    std::vector<SkillInfo> out;
    auto root = skills_root(scope, workspace);
    std::error_code ec;
    if (!root || !fs::is_directory(*root, ec)) return out;
    for (const auto& entry : fs::directory_iterator(*root, ec)) {
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise pass and list content from elsewhere.
        if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        fs::path file = entry.path() / "SKILL.md";
        if (!fs::is_regular_file(file, ec)) continue;
        out.push_back(describe_skill(entry.path().filename().string(), scope, file));
    }
    // The order in which a folder is read is unspecified, so sorting gives callers a stable list.
    std::sort(out.begin(), out.end(), [](const SkillInfo& a, const SkillInfo& b) { return a.name < b.name; });
    return out;
}

// An invalid name, a folder that leads outside and a missing file all give nothing; callers that
// need the reason must use the writing or deleting functions.
std::optional<SkillInfo> find_skill(ConfigScope scope, const fs::path& workspace, const std::string& name) {
    auto dir = skill_dir(scope, workspace, name);
    if (!dir) return std::nullopt;
    fs::path file = *dir / "SKILL.md";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    // The name is taken from the folder and not from the argument, which may carry spaces that the
    // check trimmed off.
    return describe_skill(dir->filename().string(), scope, file);
}

Outcome<SkillInfo> write_skill(ConfigScope scope, const fs::path& workspace, const std::string& name,
                               const std::string& content) {
    auto dir = skill_dir(scope, workspace, name);
    if (!dir) return companion::fail(dir.error());
    fs::path file = *dir / "SKILL.md";
    if (auto w = companion::write_file_atomic(file, with_final_newline(content)); !w) return companion::fail(w.error());
    // The file is read back, so the caller gets the description and times as a later listing would
    // show them.
    return describe_skill(dir->filename().string(), scope, file);
}

// Without replace, the files are written into the skill's folder and others already there stay.
// With replace, they go into a new folder beside it, which then takes its place, so files missing
// from the bundle disappear. All paths are checked before the first write.
Outcome<SkillInfo> write_skill_bundle(ConfigScope scope, const fs::path& workspace, const std::string& name,
                                      const std::vector<BundleFile>& files, bool replace) {
    auto dir = skill_dir(scope, workspace, name);
    if (!dir) return companion::fail(dir.error());
    const fs::path root = dir->parent_path();
    const std::string valid = dir->filename().string();
    if (files.empty()) return companion::fail("files must not be empty");
    bool has_skill_md = false;
    for (const auto& f : files) {
        if (drive_path(f.path)) return companion::fail("files[].path " + f.path + ": path must be relative to the skill folder");
        auto checked = companion::resolve_inside(*dir, f.path);
        if (!checked) return companion::fail("files[].path " + f.path + ": " + checked.error());
        // The name must match exactly and lie at the top: "docs/SKILL.md" does not count, since
        // the lookups look for the file directly in the skill's folder.
        has_skill_md = has_skill_md || f.path == "SKILL.md";
    }
    if (!has_skill_md) return companion::fail("files must contain SKILL.md");
    fs::path final_dir = root / valid;
    std::error_code ec;
    fs::path target = final_dir;
    if (replace) {
        // The temporary folder lies beside the final one, so that a rename can move it into place
        // without copying. The random part keeps two runs for the same skill from sharing it.
        target = root / ("." + valid + ".new-" + companion::random_hex(4));
        fs::create_directories(target, ec);
        if (ec) return companion::fail("Failed to create " + target.string() + ": " + ec.message());
    }
    for (const auto& f : files) {
        if (auto w = companion::write_file_atomic(target / f.path, f.content); !w) {
            // With replace, the installed skill has not been touched yet, so dropping the new
            // folder restores the earlier state.
            if (replace) fs::remove_all(target, ec);
            return companion::fail(w.error());
        }
    }
    if (replace) {
        fs::path old = root / ("." + valid + ".old-" + companion::random_hex(4));
        bool had_old = fs::exists(final_dir, ec);
        // The old folder has to move away first, because a folder can't be renamed onto one that
        // isn't empty. It is kept under its temporary name until the new one is in place.
        if (had_old) fs::rename(final_dir, old, ec);
        // This runs if moving the old folder worked or there was none; ec carries a failure of
        // either rename to the test below.
        if (!ec) fs::rename(target, final_dir, ec);
        if (ec) {
            // If the first rename failed, the old skill is still in place and this is skipped. If
            // the second failed, the place is empty and the old folder is moved back.
            if (had_old && !fs::exists(final_dir)) fs::rename(old, final_dir, ec);
            fs::remove_all(target, ec);
            return companion::fail("Failed to install skill " + valid);
        }
        // The new skill is installed by now, so a failure to clear away the old folder is not
        // reported.
        if (had_old) fs::remove_all(old, ec);
    }
    return describe_skill(valid, scope, final_dir / "SKILL.md");
}

// Gives false when there is no such skill and a failure when it may not or could not be removed.
// The whole folder goes, including files that did not come from a bundle.
Outcome<bool> delete_skill(ConfigScope scope, const fs::path& workspace, const std::string& name) {
    auto valid = validate_skill_name(name);
    if (!valid) return companion::fail(valid.error());
    auto root = skills_root(scope, workspace);
    if (!root) return companion::fail(root.error());
    fs::path dir = *root / *valid;
    std::error_code ec;
    // The link test stands before the containment test, so a linked skill gets the message that
    // says what to do, wherever it leads.
    if (fs::is_symlink(dir, ec)) return companion::fail("skill " + *valid + " is a symbolic link; remove it by hand");
    if (!companion::is_within(*root, dir)) return companion::fail("skill " + *valid + " leads outside " + root->string());
    // A folder without SKILL.md is not a skill and is left alone, even if its name fits.
    if (!fs::is_regular_file(dir / "SKILL.md", ec)) return false;
    fs::remove_all(dir, ec);
    if (ec) return companion::fail("Failed to remove " + dir.string() + ": " + ec.message());
    return true;
}

// "project" is accepted as another word for the workspace, to match the scope names of skills.
Outcome<CommandScope> parse_command_scope(const std::string& text) {
    std::string t = companion::trim(text);
    if (t.empty() || t == "workspace" || t == "project") return CommandScope::workspace;
    if (t == "global") return CommandScope::global;
    return companion::fail("scope must be 'workspace' or 'global'");
}

// Cleans the name where validate_skill_name would refuse it: "/deploy now!" becomes "deploynow".
// Neither dots nor slashes survive, so the result is a single file name. Different inputs can end
// up as the same command.
std::optional<std::string> sanitize_command_name(const std::string& raw) {
    std::string name = companion::trim(raw);
    size_t slashes = name.find_first_not_of('/');
    name = slashes == std::string::npos ? "" : name.substr(slashes);
    std::string out;
    for (char c : name) {
        bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (ascii_alnum || c == '-' || c == '_') out.push_back(c);
    }
    // A name with nothing usable, such as "///", is refused, as is one of more than 100 characters
    // after cleaning.
    if (out.empty() || out.size() > 100) return std::nullopt;
    return out;
}

Outcome<fs::path> commands_dir(CommandScope scope, const fs::path& workspace) {
    if (scope == CommandScope::workspace) return workspace / ".opencode" / "commands";
    auto dir = global_config_dir();
    if (!dir) return companion::fail(dir.error());
    return *dir / "commands";
}

std::vector<json> list_commands(CommandScope scope, const fs::path& workspace) {
    std::vector<json> out;
    auto dir = commands_dir(scope, workspace);
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) return out;
    for (const auto& entry : fs::directory_iterator(*dir, ec)) {
        if (entry.path().extension() != ".md" || !entry.is_regular_file(ec)) continue;
        auto text = companion::read_file_if_exists(entry.path());
        // A file that can't be read, or that vanished since the folder was read, is left out and
        // the rest are still listed.
        if (!text || !*text) continue;
        json front = front_matter(**text);
        std::string body = **text;
        if (!front.empty()) {
            size_t first = body.find("---");
            size_t second = body.find("\n---", first + 3);
            // For "---\nagent: x\n---\n\nHi" the opening mark is at 0 and the closing one is found
            // at 12, from its newline. The next newline is at 16, so the body starts at 17 and is
            // trimmed to "Hi" below.
            body = second == std::string::npos ? "" : body.substr(body.find('\n', second + 1) + 1);
        }
        // Absent keys become null, so each item has the same fields.
        auto text_or_null = [&](const char* key) { return front.contains(key) ? front[key] : json(nullptr); };
        out.push_back(json{{"name", entry.path().stem().string()},
                           {"description", text_or_null("description")},
                           {"agent", text_or_null("agent")},
                           {"model", text_or_null("model")},
                           {"subtask", companion::text_or(front, "subtask") == "true"},
                           {"template", companion::trim(body)},
                           {"scope", scope == CommandScope::workspace ? "workspace" : "global"},
                           {"path", display_path(entry.path(), workspace)}});
    }
    std::sort(out.begin(), out.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
    return out;
}

// All fields are checked before the file is written, so a refused command leaves an existing file
// as it was. An accepted one replaces the whole file: a description left out of the request is
// gone afterwards.
Outcome<json> write_command(CommandScope scope, const fs::path& workspace, const json& command) {
    if (!command.is_object()) return companion::fail("command must be an object");
    auto name = sanitize_command_name(companion::text_or(command, "name"));
    if (!name) return companion::fail("command.name is required");
    std::string tmpl = companion::trim(companion::text_or(command, "template"));
    if (tmpl.empty()) return companion::fail("command.template is required");
    std::string error;
    std::string text = "---\n";
    for (const char* key : {"description", "agent", "model"}) {
        auto v = optional_text(command, key, error);
        // The error is tested before the value, because optional_text gives an empty result for a
        // wrong type as well as for an absent field.
        if (!error.empty()) return companion::fail(error);
        if (v) text += std::string(key) + ": " + quote_value(*v) + "\n";
    }
    auto subtask = command.find("subtask");
    if (subtask != command.end() && !subtask->is_null() && !subtask->is_boolean())
        return companion::fail("command.subtask must be true or false");
    // Only true is written; list_commands reads a missing key as false, so false and null need no
    // line.
    if (subtask != command.end() && subtask->is_boolean() && subtask->get<bool>()) text += "subtask: true\n";
    text += "---\n\n" + tmpl + "\n";
    auto dir = commands_dir(scope, workspace);
    if (!dir) return companion::fail(dir.error());
    fs::path file = *dir / (*name + ".md");
    if (auto w = companion::write_file_atomic(file, text); !w) return companion::fail(w.error());
    // The reply carries the cleaned name, which may differ from the one sent and is the one the
    // file has.
    return json{{"name", *name}, {"scope", scope == CommandScope::workspace ? "workspace" : "global"},
                {"path", display_path(file, workspace)}};
}

// The name is cleaned just as in write_command, so the text that created a command also finds it
// again: "/deploy" removes "deploy.md".
Outcome<bool> delete_command(CommandScope scope, const fs::path& workspace, const std::string& raw) {
    auto name = sanitize_command_name(raw);
    if (!name) return companion::fail("name is required");
    auto dir = commands_dir(scope, workspace);
    if (!dir) return companion::fail(dir.error());
    fs::path file = *dir / (*name + ".md");
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as not found and is left in place,
    // whatever it leads to.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    fs::remove(file, ec);
    if (ec) return companion::fail("Failed to delete " + file.string() + ": " + ec.message());
    return true;
}

}  // namespace tarnwell
