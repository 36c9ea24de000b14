// OpenCode command files and skills.
#include "commands/handlers.h"

namespace corvina::commands {

CommandResult opencode_command_list(CommandCall&) { return not_available("opencode_command_list"); }
CommandResult opencode_command_write(CommandCall&) { return not_available("opencode_command_write"); }
CommandResult opencode_command_delete(CommandCall&) { return not_available("opencode_command_delete"); }
CommandResult import_skill(CommandCall&) { return not_available("import_skill"); }
CommandResult install_skill_bundle(CommandCall&) { return not_available("install_skill_bundle"); }
CommandResult install_skill_template(CommandCall&) { return not_available("install_skill_template"); }
CommandResult list_local_skills(CommandCall&) { return not_available("list_local_skills"); }
CommandResult read_local_skill(CommandCall&) { return not_available("read_local_skill"); }
CommandResult uninstall_skill(CommandCall&) { return not_available("uninstall_skill"); }
CommandResult write_local_skill(CommandCall&) { return not_available("write_local_skill"); }

std::optional<std::string> read_opencode_command_arg(const json& v) {
    if (!v.is_object()) return invalid_type(v, "struct OpencodeCommand");
    return std::nullopt;
}

std::optional<std::string> read_skill_bundle_files_arg(const json& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    for (auto& f : v) {
        if (!f.is_object()) return invalid_type(f, "struct SkillBundleFile");
        for (const char* key : {"path", "content"}) {
            auto it = f.find(key);
            if (it == f.end()) return std::string("missing field `") + key + "`";
            if (!it->is_string()) return invalid_type(*it, "a string");
        }
    }
    return std::nullopt;
}

}  // namespace corvina::commands
