// OpenCode's slash-command files: one Markdown file per command, with a short
// front matter (description, agent, model, subtask) and the prompt template,
// in the commands folder of a project (".opencode/commands") or of the user
// ("opencode/commands" in the user's configuration folder).
//
// File names are the command names reduced to ASCII letters, digits, "-" and
// "_", so every file lies directly in the commands folder. A command file that
// is a symbolic link is never written through; a delete removes the link
// itself. Nothing is cached; every call reads the folder anew.
#pragma once

#include "lib/dispatch.h"
#include "util/json.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::opencode {

struct OpencodeCommand {
    std::string name;
    std::optional<std::string> description;
    std::string template_text;
    std::optional<std::string> agent;
    std::optional<std::string> model;
    std::optional<bool> subtask;
};

// The `command` argument: an object (unknown keys ignored) or an array of
// the six values in order. The error is the decoding cause.
Result<OpencodeCommand> opencode_command_from_json(const json& value);

// "workspace": project/.opencode/commands; "global": the user's
// configuration folder/opencode/commands. Scope and folder come trimmed.
Result<std::filesystem::path> opencode_commands_dir(const std::string& scope, const std::string& project_dir);

// Trimmed, leading "/" removed, then only ASCII letters, digits, "-" and "_"
// kept; none when nothing is left.
std::optional<std::string> sanitize_command_name(std::string_view name);

// The value between double quotes, with tab, line feed, carriage return,
// double quote and backslash escaped.
std::string quote_frontmatter_value(std::string_view value);

// The whole file text of a command.
std::string command_file_text(const OpencodeCommand& command);

Result<json> list_opencode_commands(const std::string& scope, const std::string& project_dir);
Result<ExecResult> write_opencode_command(const std::string& scope, const std::string& project_dir,
                                          const OpencodeCommand& command);
// A command that is not there answers ok false with "Command not found: " and
// the path.
Result<ExecResult> delete_opencode_command(const std::string& scope, const std::string& project_dir,
                                           const std::string& name);

}  // namespace corvina::opencode
