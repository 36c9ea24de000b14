// tarnwell-orchestrator: the stand-in for the orchestrator.
//
//   tarnwell-orchestrator --version     the version on one line
//   tarnwell-orchestrator daemon run …  the daemon that runs OpenCode (daemon.h)
//   tarnwell-orchestrator start …       a detached workspace host (detached.h)
#include "tarnwell-orchestrator/daemon.h"
#include "tarnwell-orchestrator/detached.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs(
        "usage: tarnwell-orchestrator --version\n"
        "       tarnwell-orchestrator daemon run --data-dir D --daemon-host H --daemon-port P --opencode-bin B\n"
        "                                        --opencode-host OH --opencode-workdir W [--allow-external]\n"
        "                                        [--opencode-port N] [--cors ORIGIN]\n"
        "       tarnwell-orchestrator start --workspace W --tarnwell-port P [--approval MODE]\n"
        "                                   [--relaywick true|false] [--run-id ID] [--detach] [--sandbox none]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    if (args[0] == "--version" || args[0] == "version") {
        std::printf("%s\n", CORVINA_COMPANION_VERSION);
        return 0;
    }
    if (args[0] == "daemon" && args.size() >= 2 && args[1] == "run")
        return orchestrator::run_daemon(std::vector<std::string>(args.begin() + 2, args.end()));
    if (args[0] == "start") return orchestrator::run_start(std::vector<std::string>(args.begin() + 1, args.end()));
    return usage();
}
