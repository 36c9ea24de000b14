#include "tarnwell_server/manager.h"

namespace corvina::tarnwell_server {

void stop_tarnwell_server(TarnwellServerState& s) {
    s.stopped = true;
    s.restart.reset_for_stop();
    if (auto child = std::move(s.child)) child->kill();
    s.exited = true;
    s.remote_access_enabled = false;
    s.host.reset();
    s.port.reset();
    s.base_url.reset();
    s.connect_url.reset();
    s.mdns_url.reset();
    s.lan_url.reset();
    s.client_token.reset();
    s.owner_token.reset();
    s.host_token.reset();
    s.last_stdout.reset();
    s.last_stderr.reset();
}

}  // namespace corvina::tarnwell_server
