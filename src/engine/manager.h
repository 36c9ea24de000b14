// EngineManager: the locked state of the OpenCode engine. Its lock is the
// outer one: code holding it may take the orchestrator's, the Tarnwell
// server's or the router's lock, one at a time, never the other way round.
//
// Every spawn of `opencode serve` has an id; the record keeps the id of the
// spawn it describes (`spawn_id`, 0 for none), and a monitor acts only on
// events of that spawn, so the late end of a child that was stopped or
// replaced never changes the record of its successor.
#pragma once

#include "util/guarded.h"
#include "util/json.h"
#include "util/opencode_settle.h"
#include "util/process.h"
#include "util/restart_policy.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

inline constexpr const char* kRuntimeDirect = "direct";
inline constexpr const char* kRuntimeOrchestrator = "tarnwell-orchestrator";
inline constexpr const char* kPoisoned = "engine mutex poisoned";

class StartupOutput;

struct EngineState {
    std::vector<std::string> workspace_paths;
    std::optional<std::string> project_dir;
    std::optional<std::string> opencode_bin_path;
    std::optional<std::string> hostname;
    std::optional<std::string> base_url;
    std::optional<std::string> opencode_username;
    std::optional<std::string> opencode_password;
    std::optional<std::string> last_stdout;
    std::optional<std::string> last_stderr;
    RestartBackoff restart;
    std::unique_ptr<ChildProcess> child;
    // The output of that child's spawn: it tells whether OpenCode ever served.
    std::shared_ptr<StartupOutput> startup;
    uint64_t spawn_id = 0;
    std::optional<uint16_t> port;
    std::string runtime = kRuntimeDirect;
    bool exited = false;
    bool stopped = false;
    bool prefer_sidecar = false;
    bool opencode_enable_exa = false;
    bool tarnwell_remote_access = false;
};

using EngineManager = Guarded<EngineState>;

// What a start was asked for, kept for automatic restarts.
struct EngineStartArgs {
    std::string project_dir;
    std::optional<std::string> opencode_bin_path;
    std::optional<std::vector<std::string>> workspace_paths;
    bool prefer_sidecar = false;
    bool opencode_enable_exa = false;
    bool tarnwell_remote_access = false;
    std::optional<std::string> runtime;
};

// An engine whose record was cleared and whose process may still run: what
// its end needs to let OpenCode store what it accepted first (ending.h).
struct LeavingEngine {
    std::unique_ptr<ChildProcess> child;
    OpencodeServer server;
    // The folders whose prompts must be written before it ends.
    std::vector<std::string> folders;
    // OpenCode said that it listens: it may have accepted something.
    bool served = false;
};

// Clears the record and hands back the running engine, to be ended apart
// (end_beside, ending.h); the caller holds the lock. `automatic` for the stop
// that begins an automatic restart: the restart series goes on.
LeavingEngine leave_engine(EngineState& s, bool automatic);

// Kills the child (and its process group) at once and clears the record: for
// a record whose OpenCode never answered anyone. Others end through
// leave_engine and end_beside.
void stop_engine(EngineState& s);

// EngineInfo of the locked record; a child seen to have exited is released.
json engine_info_snapshot(EngineState& s);

// The arguments to start the same engine again; none without a project.
std::optional<EngineStartArgs> engine_restart_args(const EngineState& s);

// Adds a line to the error tail (notes of a start: router port, companion
// failures), keeping its last 8000 characters.
void append_engine_note(EngineState& s, const std::string& note);

// Marks the manager unusable when an update is left half-done by an
// exception, so later commands fail with the poisoned text.
template <class Lock>
class PoisonOnUnwind {
public:
    explicit PoisonOnUnwind(Lock& lock) : m_lock(lock), m_exceptions(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > m_exceptions) m_lock.poison();
    }

private:
    Lock& m_lock;
    int m_exceptions;
};

}  // namespace corvina::engine
