// tarnwell-server: the stand-in for the Tarnwell server.
//
//   tarnwell-server --port P [--host H] [--cors ORIGIN]... [--approval MODE]
//                   [--workspace FOLDER]... [--opencode-base-url URL]
//                   [--opencode-directory FOLDER]
//   tarnwell-server --version
//
// Environment: TARNWELL_TOKEN (client token, required), TARNWELL_HOST_TOKEN
// (host token; without it POST /tokens refuses), TARNWELL_OPENCODE_USERNAME
// and TARNWELL_OPENCODE_PASSWORD (OpenCode's Basic credentials for the
// pass-through), RELAYWICK_HEALTH_PORT (the router to relay health from),
// TARNWELL_SCHEDULER_RUNNER_COMMAND / _ARGS / _DATA_DIR / _OPENCODE_PATH
// (reported; the server runs scheduled jobs through OpenCode itself:
// scheduler.h), TARNWELL_SCHEDULER_HOME (the home folder whose
// .config/opencode/scheduler holds the job files; default HOME),
// TARNWELL_SERVER_DATA_DIR (published bundles, the runs and logs of scheduled
// jobs, messaging state; default $XDG_DATA_HOME/tarnwell-server, else
// ~/.local/share/tarnwell-server).
//
// The server listens on loopback only: a --host that is not a loopback
// address is answered with 127.0.0.1 and a line on stderr.
//
// Exit codes: 0 after SIGTERM/SIGINT; 1 when the port cannot be had; 2 for a
// bad command line or a missing client token.
#include "common/args.h"
#include "common/faults.h"
#include "common/http.h"
#include "common/signals.h"
#include "tarnwell-server/app.h"

#include <cstdio>
#include <cstdlib>

namespace {

using tarnwell::ServerConfig;

companion::ServerStopper g_stopper;
tarnwell::Services* g_services = nullptr;

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path default_data_dir() {
    if (auto d = env_text("TARNWELL_SERVER_DATA_DIR"); !companion::trim(d).empty()) return d;
    if (auto d = env_text("XDG_DATA_HOME"); !companion::trim(d).empty()) return std::filesystem::path(d) / "tarnwell-server";
    if (auto h = env_text("HOME"); !companion::trim(h).empty())
        return std::filesystem::path(h) / ".local" / "share" / "tarnwell-server";
    return ".tarnwell-server";
}

void read_environment(ServerConfig& c) {
    c.client_token = companion::trim(env_text("TARNWELL_TOKEN"));
    c.host_token = companion::trim(env_text("TARNWELL_HOST_TOKEN"));
    c.opencode_username = env_text("TARNWELL_OPENCODE_USERNAME");
    c.opencode_password = env_text("TARNWELL_OPENCODE_PASSWORD");
    if (auto port = companion::parse_port(env_text("RELAYWICK_HEALTH_PORT")); port && *port > 0) c.relaywick_health_port = *port;
    const std::pair<const char*, const char*> scheduler[] = {{"TARNWELL_SCHEDULER_RUNNER_COMMAND", "command"},
                                                             {"TARNWELL_SCHEDULER_RUNNER_ARGS", "args"},
                                                             {"TARNWELL_SCHEDULER_DATA_DIR", "dataDir"},
                                                             {"TARNWELL_SCHEDULER_OPENCODE_PATH", "opencodePath"}};
    for (const auto& [variable, key] : scheduler)
        if (auto v = env_text(variable); !companion::trim(v).empty()) c.scheduler[key] = v;
    c.data_dir = default_data_dir();
}

companion::Outcome<ServerConfig> read_config(const std::vector<std::string>& argv) {
    using companion::OptionSpec;
    auto parsed = companion::parse_args(argv, {{"host"}, {"port"}, {"cors", OptionSpec::repeated}, {"approval"},
                                               {"workspace", OptionSpec::repeated}, {"opencode-base-url"},
                                               {"opencode-directory"}});
    if (!parsed) return companion::fail(parsed.error());
    if (!parsed->positionals().empty()) return companion::fail("unexpected argument: " + parsed->positionals()[0]);
    ServerConfig c;
    auto port = parsed->port("port");
    if (!port) return companion::fail(port.error());
    if (!*port) return companion::fail("--port is required");
    c.port = **port;
    c.host = companion::trim(parsed->get("host").value_or("127.0.0.1"));
    if (!companion::is_loopback_host(c.host)) {
        std::fprintf(stderr, "tarnwell-server: listening on 127.0.0.1 instead of %s (loopback only)\n", c.host.c_str());
        c.host = "127.0.0.1";
    }
    c.cors = companion::split_list(parsed->all("cors"));
    c.approval = parsed->get("approval").value_or("auto");
    if (c.approval != "auto" && c.approval != "manual") return companion::fail("--approval must be auto or manual");
    c.workspace_paths = parsed->all("workspace");
    c.opencode_base_url = companion::trim(parsed->get("opencode-base-url").value_or(""));
    if (!c.opencode_base_url.empty()) {
        auto url = companion::parse_url(c.opencode_base_url);
        if (!url) return companion::fail("--opencode-base-url: " + url.error());
    }
    c.opencode_directory = parsed->get("opencode-directory").value_or("");
    read_environment(c);
    if (c.client_token.empty()) return companion::fail("TARNWELL_TOKEN is required");
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "version")) {
        std::printf("%s\n", CORVINA_COMPANION_VERSION);
        return 0;
    }
    auto config = read_config(args);
    if (!config) {
        std::fprintf(stderr, "tarnwell-server: %s\n", config.error().c_str());
        return 2;
    }
    auto faults = companion::load_faults("TARNWELL_SERVER");
    companion::apply_startup_faults(faults, "tarnwell-server");
    companion::install_stop_signals([](int) {
        if (g_services) g_services->stopping = true;
        g_stopper.request();
    });

    static tarnwell::Services services(std::move(*config), faults);
    g_services = &services;
    tarnwell::App app(services);
    auto server = companion::make_server(64);
    app.install(*server);
    auto bound = companion::bind_server(*server, services.config.host, services.config.port);
    if (!bound) {
        std::fprintf(stderr, "tarnwell-server: Error: %s\n", bound.error().c_str());
        return 1;
    }
    companion::arm_crash_timer(faults, "tarnwell-server", nullptr);
    std::printf("tarnwell-server listening on http://%s:%d (%zu workspaces)\n", services.config.host.c_str(), *bound,
                services.workspaces.size());
    std::fflush(stdout);
    g_stopper.run(*server);
    return 0;
}
