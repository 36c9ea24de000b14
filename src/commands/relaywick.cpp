// Relaywick router commands.
#include "commands/handlers.h"
#include "workspace/runnable.h"
#include "relaywick/manager.h"
#include "workspace/state.h"

namespace corvina::commands {

static std::shared_ptr<relaywick::RelaywickManager> router_of(CommandCall& call) {
    return call.app.states().get<relaywick::RelaywickManager>();
}

CommandResult relaywick_info(CommandCall& call) { return relaywick::relaywick_info(call.app, *router_of(call)); }

CommandResult relaywick_start(CommandCall& call) {
    relaywick::RelaywickStartArgs a;
    // The router runs in this folder: never one relative to the core's own.
    auto folder = workspace::absolute_path_arg(call.args.text("workspacePath"), "workspacePath");
    if (!folder) return err(folder.error());
    a.workspace_path = *folder;
    // The router makes OpenCode open the folder, which runs what it configures.
    if (auto trusted = workspace::require_trusted_folder(call.app, a.workspace_path); !trusted) return err(trusted.error());
    a.opencode_url = call.args.opt_text("opencodeUrl");
    a.opencode_username = call.args.opt_text("opencodeUsername");
    a.opencode_password = call.args.opt_text("opencodePassword");
    // Port 0 names no port: the start then looks for a free one itself.
    auto port = call.args.opt_port("healthPort");
    if (port && *port != 0) a.health_port = port;
    return relaywick::start_relaywick(call.app, router_of(call), a, false);
}

CommandResult relaywick_stop(CommandCall& call) {
    auto lock = router_of(call)->lock();
    if (lock.poisoned()) return err(relaywick::kPoisoned);
    relaywick::stop_relaywick(*lock);
    return relaywick::relaywick_info_snapshot(*lock);
}

CommandResult relaywick_status(CommandCall& call) { return relaywick::relaywick_status(call.app, *router_of(call)); }

CommandResult relaywick_config_set(CommandCall& call) {
    auto set = relaywick::relaywick_config_set(call.app, call.args.text("key"), call.args.text("value"));
    if (!set) return err(set.error());
    return json(nullptr);
}

}  // namespace corvina::commands
