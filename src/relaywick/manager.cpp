#include "relaywick/manager.h"

namespace corvina::relaywick {

void stop_relaywick(RelaywickState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    if (auto child = std::move(s.child)) child->kill();
    s.exited = true;
    s.version.reset();
    s.workspace_path.reset();
    s.opencode_url.reset();
    s.opencode_username.reset();
    s.opencode_password.reset();
    s.health_port.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
}

}  // namespace corvina::relaywick
