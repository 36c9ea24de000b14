// Tarnwell server commands.
#include "commands/handlers.h"
#include "tarnwell_server/manager.h"

namespace corvina::commands {

CommandResult tarnwell_server_info(CommandCall& call) {
    // The lock is held until the snapshot is built, so the answer shows one consistent state. A
    // poisoned lock is refused before that state is read.
    auto lock = call.app.states().get<tarnwell_server::TarnwellServerManager>()->lock();
    if (lock.poisoned()) return err(tarnwell_server::kPoisoned);
    return tarnwell_server::tarnwell_server_info_snapshot(*lock);
}

CommandResult tarnwell_server_restart(CommandCall& call) {
    // An omitted remoteAccessEnabled stays distinct from an explicit false, and the restart
    // receives that difference.
    return tarnwell_server::restart_tarnwell_server(call.app, call.args.opt_flag("remoteAccessEnabled"), false);
}

}  // namespace corvina::commands
