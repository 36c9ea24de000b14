// start_engine: the body of `engine_start`, of `engine_restart` and of every
// automatic restart.
//
// Before any lock: the project folder and its minimal OpenCode configuration,
// the workspace list, a free port and fresh credentials. Then, under the
// engine lock: the running engine and daemon are told to stop and their
// records cleared, and the program is found. What was stopped ends beside the
// new start, once OpenCode has stored what it accepted (ending.h); the new
// start does not wait for it. The direct
// runtime spawns `opencode serve`, starts the companions while OpenCode comes
// up and waits until OpenCode says that it listens (an end before that fails
// the start with its output, unless OpenCode could not listen on its port:
// another program took it after it was chosen, and OpenCode is tried again on
// another port, a few times, the companions following it), then fills the
// record, all under the lock, so
// the monitor cannot touch the record of a spawn that is still starting. The
// orchestrator runtime (the default) releases the lock while the daemon
// starts and waits for health, then takes it briefly for each update.
//
// The credentials reach OpenCode only through its environment; the program
// override reaches only the children of this start.
#pragma once

#include "engine/companions.h"
#include "engine/manager.h"
#include "lib/app.h"
#include "util/child_env.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/process.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

// How long a direct start waits for OpenCode to say that it listens;
// CORVINA_ENGINE_LISTEN_WAIT_MS sets another bound.
inline constexpr std::chrono::milliseconds kListenWait{30000};
inline constexpr const char* kEngineHost = "127.0.0.1";

// The loopback ports the engines of this process take, in turn, while they
// are free: chosen once, on the first call, among the free ports. The
// window's content security policy names exactly these addresses, so the
// page reaches its engine directly through the web view's own network stack;
// an engine that had to take another port is reached through the host's
// fetch instead. Taking them in turn gives each new engine an address other
// than the one before, as a free port always did. A valid CORVINA_ENGINE_PORT
// makes that port the only one.
const std::vector<uint16_t>& engine_ports();
// "http://127.0.0.1:{port}" for each of engine_ports().
std::vector<std::string> direct_engine_origins();
// The next of engine_ports() that a server can listen on now; nothing when
// none can.
std::optional<uint16_t> claim_engine_port();

// `automatic_generation` is set for an automatic restart: the generation the
// restart was claimed at. The start then keeps the restart series and gives
// up when a stop moved the generation on in the meantime.
Result<json> start_engine(App& app, const EngineManagers& managers, const EngineStartArgs& args,
                          std::optional<uint64_t> automatic_generation = std::nullopt,
                          Clock& clock = system_clock());

struct ServeSpawn {
    std::filesystem::path program;
    std::string host = kEngineHost;
    uint16_t port = 0;
    std::string project_dir;
    bool use_sidecar = false;
    bool dev_mode = false;
    std::optional<std::string> username;
    std::optional<std::string> password;
    // OPENCODE_BIN_PATH for this child; removed from its environment when none.
    std::optional<std::string> bin_path_override;
};

// `opencode serve --hostname H --port P --cors {application origin}` in the
// project folder: OpenCode then answers the page's own requests.
Result<SpawnedChild> spawn_opencode_serve(App& app, const ServeSpawn& spawn);
// The environment of that child.
Result<EnvBlock> opencode_serve_env(App& app, const ServeSpawn& spawn);

// The project folder first (trimmed), then the other non-blank entries as
// given, in order.
std::vector<std::string> normalize_workspace_paths(const std::string& project_dir,
                                                   const std::optional<std::vector<std::string>>& paths);

// Gives the project a minimal "opencode.jsonc" when it has no configuration.
Result<void> ensure_project_config(const std::string& project_dir);

}  // namespace corvina::engine
