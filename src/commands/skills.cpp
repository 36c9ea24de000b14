// OpenCode command files and skills.
#include "commands/handlers.h"
#include "opencode/command_files.h"
#include "opencode/skill_install.h"
#include "opencode/skills.h"

namespace corvina::commands {

namespace oc = corvina::opencode;

namespace {

// An ExecResult that arrived is answered as JSON whatever outcome it records; only a failed Result
// becomes a command error. A caller therefore has to look into the reply as well.
CommandResult exec_reply(const Result<ExecResult>& result) {
    if (!result) return err(result.error());
    return result->to_json();
}

}  // namespace

CommandResult opencode_command_list(CommandCall& call) {
    auto names = oc::list_opencode_commands(call.args.text("scope"), call.args.text("projectDir"));
    if (!names) return err(names.error());
    return *names;
}

CommandResult opencode_command_write(CommandCall& call) {
    // The command is decoded in full before the write is called, so a malformed one changes no
    // file.
    auto command = oc::opencode_command_from_json(call.args.raw("command"));
    if (!command) return err(command.error());
    return exec_reply(oc::write_opencode_command(call.args.text("scope"), call.args.text("projectDir"), *command));
}

CommandResult opencode_command_delete(CommandCall& call) {
    return exec_reply(
        oc::delete_opencode_command(call.args.text("scope"), call.args.text("projectDir"), call.args.text("name")));
}

// The overwrite flag is handed on untouched; what happens to a skill already there is decided by
// the import, not here.
CommandResult import_skill(CommandCall& call) {
    return exec_reply(
        oc::import_skill(call.args.text("projectDir"), call.args.text("sourceDir"), call.args.flag("overwrite")));
}

CommandResult install_skill_bundle(CommandCall& call) {
    // The file list is decoded as a whole first: one that cannot be decoded ends the command
    // before the install begins, so no part of the bundle is written.
    auto files = oc::skill_bundle_files_from_json(call.args.raw("files"));
    if (!files) return err(files.error());
    return exec_reply(oc::install_skill_bundle(call.args.text("projectDir"), call.args.text("name"), *files,
                                               call.args.flag("overwrite"), call.args.text("scope")));
}

CommandResult install_skill_template(CommandCall& call) {
    return exec_reply(oc::install_skill_template(call.args.text("projectDir"), call.args.text("name"),
                                                 call.args.text("content"), call.args.flag("overwrite"),
                                                 call.args.text("scope")));
}

// The array is created before the loop, so a project without skills answers [] and not null.
CommandResult list_local_skills(CommandCall& call) {
    auto skills = oc::list_local_skills(call.args.text("projectDir"));
    if (!skills) return err(skills.error());
    json list = json::array();
    for (auto& s : *skills) list.push_back(s.to_json());
    return list;
}

CommandResult read_local_skill(CommandCall& call) {
    auto skill = oc::read_local_skill(call.args.text("projectDir"), call.args.text("name"));
    if (!skill) return err(skill.error());
    return skill->to_json();
}

// No scope is passed, unlike in the bundle and template installs, so the project folder and the
// name are what the removal has to go by.
CommandResult uninstall_skill(CommandCall& call) {
    return exec_reply(oc::uninstall_skill(call.args.text("projectDir"), call.args.text("name")));
}

CommandResult write_local_skill(CommandCall& call) {
    return exec_reply(
        oc::write_local_skill(call.args.text("projectDir"), call.args.text("name"), call.args.text("content")));
}

// Checks an argument without keeping it: a returned text is the reason for refusal, nullopt means
// it decodes. It shares its decoder with opencode_command_write, so both accept the same shapes; a
// change to the decoder reaches both.
std::optional<std::string> read_opencode_command_arg(const json& v) {
    auto command = oc::opencode_command_from_json(v);
    if (!command) return command.error();
    return std::nullopt;
}

// Same convention as read_opencode_command_arg, with the decoder that install_skill_bundle uses.
// The decoded files are dropped here and decoded again by the command.
std::optional<std::string> read_skill_bundle_files_arg(const json& v) {
    auto files = oc::skill_bundle_files_from_json(v);
    if (!files) return files.error();
    return std::nullopt;
}

}  // namespace corvina::commands
