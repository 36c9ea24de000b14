#include "engine/start.h"

#include "engine/credentials.h"
#include "engine/ending.h"
#include "engine/monitor.h"
#include "engine/resolve.h"
#include "lib/app_config.h"
#include "opencode/config.h"
#include "orchestrator/runtime.h"
#include "opencode/dev_mode.h"
#include "opencode/locks.h"
#include "util/env.h"
#include "util/opencode_listen.h"
#include "util/ports.h"
#include "util/task_pool.h"
#include "util/utf8.h"
#include "util/write_folders.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "workspace/runnable.h"
#include "workspace/state.h"

namespace corvina::engine {

namespace fs = std::filesystem;

namespace {
constexpr size_t kEnginePorts = 8;
}

const std::vector<uint16_t>& engine_ports() {
    static const std::vector<uint16_t> ports = [] {
        std::vector<uint16_t> out;
        // CORVINA_ENGINE_PORT fixes it (tests and benchmarks play the engine there).
        if (auto fixed = env_non_blank("CORVINA_ENGINE_PORT")) {
            char* end = nullptr;
            long value = std::strtol(fixed->c_str(), &end, 10);
            if (end && *end == '\0' && value > 0 && value < 65536) return std::vector<uint16_t>{static_cast<uint16_t>(value)};
        }
        for (size_t attempt = 0; attempt < 4 * kEnginePorts && out.size() < kEnginePorts; ++attempt) {
            auto free = find_free_port();
            if (free && std::find(out.begin(), out.end(), *free) == out.end()) out.push_back(*free);
        }
        return out;
    }();
    return ports;
}

std::vector<std::string> direct_engine_origins() {
    std::vector<std::string> origins;
    for (uint16_t port : engine_ports()) origins.push_back("http://" + std::string(kEngineHost) + ":" + std::to_string(port));
    return origins;
}

std::optional<uint16_t> claim_engine_port() {
    static std::mutex mutex;
    static size_t next = 0;
    std::lock_guard lock(mutex);
    const auto& ports = engine_ports();
    for (size_t k = 0; k < ports.size(); ++k) {
        size_t at = (next + k) % ports.size();
        if (port_can_listen(ports[at])) {
            next = at + 1;
            return ports[at];
        }
    }
    return std::nullopt;
}

std::vector<std::string> normalize_workspace_paths(const std::string& project_dir,
                                                   const std::optional<std::vector<std::string>>& paths) {
    std::string project = trim(project_dir);
    std::vector<std::string> out{project};
    if (!paths) return out;
    for (auto& p : *paths) {
        std::string t = trim(p);
        if (t.empty() || t == project) continue;
        out.push_back(p);
    }
    return out;
}

Result<void> ensure_project_config(const std::string& project_dir) {
    auto file = opencode::read_opencode_config_file("project", project_dir);
    if (!file) return err(file.error());
    if (file->exists) return {};
    json config = json::object();
    config["$schema"] = opencode::kOpencodeConfigSchema;
    std::string text;
    try {
        text = config.dump(2) + "\n";
    } catch (const std::exception& e) {
        return err(std::string("Failed to serialize opencode config: ") + e.what());
    }
    auto written = opencode::write_opencode_config_file("project", project_dir, text);
    if (!written) return err(written.error());
    return {};
}

static std::optional<fs::path> exe_dir_of(App& app) {
    auto exe = app.executable_path();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

Result<EnvBlock> opencode_serve_env(App& app, const ServeSpawn& s) {
    EnvBlock env = EnvBlock::current();
    env.unset("OPENCODE_BIN_PATH");
    if (s.bin_path_override) env.set("OPENCODE_BIN_PATH", *s.bin_path_override);
    if (s.dev_mode) {
        auto data = app.app_data_dir();
        if (!data) return err(data.error());
        fs::path d = *data / "tarnwell-dev-data";
        for (auto rel : {"home", "xdg/config", "xdg/data", "xdg/cache", "xdg/state", "config/opencode",
                         "xdg/data/opencode"}) {
            std::error_code ec;
            fs::create_directories(d / rel, ec);
            if (ec) return err("Failed to create " + (d / rel).string() + ": " + ec.message());
        }
        env.set("TARNWELL_DEV_MODE", "1");
        env.set("OPENCODE_TEST_HOME", (d / "home").string());
        env.set("HOME", (d / "home").string());
        env.set("XDG_CONFIG_HOME", (d / "xdg/config").string());
        env.set("XDG_DATA_HOME", (d / "xdg/data").string());
        env.set("XDG_CACHE_HOME", (d / "xdg/cache").string());
        env.set("XDG_STATE_HOME", (d / "xdg/state").string());
        env.set("OPENCODE_CONFIG_DIR", (d / "config/opencode").string());
    } else {
        if (auto dir = find_user_file("XDG_DATA_HOME", user_data_dirs(), "opencode/auth.json")) {
            env.set("XDG_DATA_HOME", *dir);
        }
        auto config = find_user_file("XDG_CONFIG_HOME", user_config_dirs(), "opencode/opencode.jsonc");
        if (!config) config = find_user_file("XDG_CONFIG_HOME", user_config_dirs(), "opencode/opencode.json");
        if (config) env.set("XDG_CONFIG_HOME", *config);
    }
    env.set("OPENCODE_CLIENT", "tarnwell");
    env.set("TARNWELL", "1");
    env.set("OPENCODE_ENABLE_QUESTION_TOOL", "1");
    for (auto& [k, v] : apply_dns_result_order()) env.set(k, v);
    if (auto path = augmented_path(sidecar_dirs(app.resource_dir(), exe_dir_of(app)))) env.set("PATH", *path);
    // Credentials come from this start only, never from the core's own environment.
    env.unset("OPENCODE_SERVER_USERNAME");
    env.unset("OPENCODE_SERVER_PASSWORD");
    if (s.username && !trim(*s.username).empty()) env.set("OPENCODE_SERVER_USERNAME", *s.username);
    if (s.password && !trim(*s.password).empty()) env.set("OPENCODE_SERVER_PASSWORD", *s.password);
    return env;
}

// The engine a start has just stopped (or one that crashed) may have ended in
// the middle of a dependency install; its lock would hold the next OpenCode's
// first answer for a workspace back until the lock goes stale, a minute later.
static void release_locks_of_ended_engines(App& app, const ServeSpawn& s) {
    auto env = opencode_serve_env(app, s);
    if (!env) return;
    auto dir = opencode::opencode_locks_dir(*env);
    if (!dir) return;
    if (auto released = opencode::release_orphaned_locks(*dir)) {
        std::cerr << "[engine] Released " << released << " lock(s) left by an ended OpenCode in " << dir->string()
                  << std::endl;
    }
}

// Ends, beside a start, the engine and the daemon it stopped, then releases
// what locks an OpenCode ended in the middle of an install left behind.
static void end_beside_start(App& app, LeavingEngine engine, orchestrator::LeavingDaemon daemon,
                             const ServeSpawn& spawn, std::shared_ptr<EndHold> hold) {
    end_beside(app, std::move(engine), std::move(daemon), [app = &app, spawn] { release_locks_of_ended_engines(*app, spawn); },
               std::move(hold));
}

Result<SpawnedChild> spawn_opencode_serve(App& app, const ServeSpawn& s) {
    fs::path program = s.program;
    if (s.use_sidecar) {
        auto found = find_companion_program("opencode", app.resource_dir(), exe_dir_of(app));
        if (!found) return err("Failed to locate bundled OpenCode sidecar: no executable opencode beside the application");
        program = *found;
    }
    auto env = opencode_serve_env(app, s);
    if (!env) return err(env.error());
    SpawnSpec spec = command_for_program(program);
    spec.args = {"serve", "--hostname", s.host, "--port", std::to_string(s.port), "--cors", config::kAppOrigin};
    spec.env = env->entries();
    spec.cwd = fs::path(s.project_dir);
    auto spawned = spawn_child(spec);
    if (!spawned) return err("Failed to start opencode: " + spawned.error());
    return spawned;
}

namespace {

struct Prepared {
    std::string project;
    std::string runtime;
    std::vector<std::string> paths;
    uint16_t port = 0;
    bool dev_mode = false;
    std::string username;
    std::string password;
};

// Everything a start does before it takes a lock.
Result<Prepared> prepare_start(const EngineStartArgs& a) {
    Prepared p;
    // Never a folder relative to the core's own working folder.
    auto project = workspace::absolute_path_arg(a.project_dir, "projectDir");
    if (!project) return err(project.error());
    p.project = std::move(*project);
    // An engine writes its configuration into the folder and OpenCode reads
    // configuration files of every folder above it: it starts only in a
    // folder that exists and that the writers accept.
    if (auto safe = refuse_unsafe_write_folder(p.project, "projectDir"); !safe) return err(safe.error());
    std::error_code ec;
    if (!fs::exists(p.project, ec)) return err("projectDir does not exist: " + p.project);
    if (!fs::is_directory(p.project, ec)) return err("projectDir is not a folder: " + p.project);
    if (auto r = ensure_project_config(p.project); !r) return err(r.error());
    p.runtime = a.runtime.value_or(kRuntimeOrchestrator);
    p.paths = normalize_workspace_paths(p.project, a.workspace_paths);
    auto port = find_free_port();
    if (!port) return err(port.error());
    p.port = *port;
    p.dev_mode = opencode::tarnwell_dev_mode_enabled();
    auto user = generate_credential();
    if (!user) return err(user.error());
    auto pass = generate_credential();
    if (!pass) return err(pass.error());
    p.username = std::move(*user);
    p.password = std::move(*pass);
    return p;
}

// What a start stopped and has not seen end yet.
struct Leaving {
    LeavingEngine engine;
    orchestrator::LeavingDaemon daemon;
};

// The running engine and daemon are told to stop and their records cleared;
// their processes are handed back to end beside the new start. Nothing the
// new start uses is theirs: the ports are new ones (a port still taken is not
// claimed), each child has its own temporary folder, the auth file is
// removed here, and the daemon's end leaves a state file that names its
// successor alone.
Leaving leave_running(const EngineManagers& m, EngineState& e, bool automatic) {
    Leaving leaving;
    leaving.engine = leave_engine(e, automatic);
    auto o = m.orchestrator->lock();
    if (o.poisoned()) return leaving;
    uint32_t attempts = o->restart.attempts;
    // Asked to shut down once the start has returned (EndHold), as the engine is ended then.
    leaving.daemon = orchestrator::leave_orchestrator(*o, true);
    if (automatic) o->restart.attempts = attempts;
    return leaving;
}

}  // namespace

static std::chrono::milliseconds listen_wait() {
    auto raw = env_non_blank("CORVINA_ENGINE_LISTEN_WAIT_MS");
    if (!raw) return kListenWait;
    char* end = nullptr;
    unsigned long long ms = std::strtoull(raw->c_str(), &end, 10);
    return end && *end == '\0' && (*raw)[0] != '-' ? std::chrono::milliseconds(ms) : kListenWait;
}

static std::string engine_base_url(uint16_t port) {
    return "http://" + std::string(kEngineHost) + ":" + std::to_string(port);
}

static CompanionStart companions_for(const Prepared& p, const EngineStartArgs& a, const ServeSpawn& spawn,
                                     const std::string& base_url) {
    CompanionStart companions;
    companions.project_dir = p.project;
    companions.workspace_paths = p.paths;
    companions.opencode_base_url = base_url;
    companions.opencode_username = p.username;
    companions.opencode_password = p.password;
    companions.opencode_bin_path = utf8_lossy(spawn.program.string());
    companions.remote_access = a.tarnwell_remote_access;
    if (spawn.bin_path_override) companions.child_env.emplace_back("OPENCODE_BIN_PATH", *spawn.bin_path_override);
    return companions;
}

// One spawn of the direct runtime and its start-up watch; the record names it.
struct DirectSpawn {
    SpawnedChild spawned;
    std::shared_ptr<StartupOutput> startup;
};

static Result<DirectSpawn> spawn_direct(App& app, const EngineManagers& m, EngineState& e, const ServeSpawn& spawn,
                                        Clock& clock) {
    auto spawned = spawn_opencode_serve(app, spawn);
    if (!spawned) return err(spawned.error());
    e.last_stdout.reset();
    e.last_stderr.reset();
    e.exited = false;
    e.stopped = false;
    e.restart.pending = false;
    e.restart.last_start = clock.now();
    e.spawn_id = spawned->child->spawn_id();

    auto startup = std::make_shared<StartupOutput>();
    SupervisionContext ctx{&app, m, &clock};
    TaskPool::shared().spawn([events = spawned->events, startup, ctx, id = e.spawn_id] {
        monitor_engine_direct(events, startup, ctx, id);
    });
    return DirectSpawn{std::move(*spawned), std::move(startup)};
}

// OpenCode opens its port a moment before it serves it, and a request that
// arrives in between is never answered (the page's connection stays taken
// until the page goes away). The address is handed out once OpenCode says it
// listens, or when the bound has passed; an OpenCode that ends before it said
// so fails the start with its output.
static bool wait_for_listening(App& app, StartupOutput& startup) {
    auto on_exit = app.exiting().watch([&startup] { startup.interrupt(); });
    return startup.wait_for_listening_until(std::chrono::steady_clock::now() + listen_wait());
}

// Another port for an OpenCode whose port was taken: the next of the page's
// direct addresses that is free, else any free port.
static std::optional<uint16_t> another_engine_port() {
    if (auto port = claim_engine_port()) return port;
    auto free = find_free_port();
    return free ? std::optional<uint16_t>(*free) : std::nullopt;
}

// The direct runtime, with the engine lock held: spawn, watch, record, companions.
static Result<json> run_direct(App& app, const EngineManagers& m, EngineState& e, const Prepared& p,
                               const EngineStartArgs& a, ServeSpawn spawn, Clock& clock) {
    auto current = spawn_direct(app, m, e, spawn, clock);
    if (!current) return err(current.error());
    std::string base_url = engine_base_url(spawn.port);
    std::vector<std::string> notes;
    StartedCompanions companions;
    auto start_companions = [&](const std::string& url) {
        notes.clear();
        companions = start_engine_companions(app, m, companions_for(p, a, spawn, url),
                                             [&notes](const std::string& note) { notes.push_back(note); });
    };
    // The companions start while OpenCode comes up: they need only its
    // address and credentials, and none of them takes the engine lock.
    bool listening = false;
    {
        std::jthread beside([&] { start_companions(base_url); });
        listening = wait_for_listening(app, *current->startup);
    }
    // The monitor could not reach the record while the start held it: the
    // output so far goes to the tails from the watch's copy.
    auto said = current->startup->snapshot();
    // Another program may take the port between its choice and OpenCode's
    // listening; OpenCode then ends at once, and gets another port, a few
    // times. Any other early end is the start's failure.
    int starts = 1;
    bool port_taken = false;
    while (!listening && said.exited && (port_taken = opencode_could_not_listen(said.out + "\n" + said.err)) &&
           starts < kOpencodePortAttempts) {
        auto port = another_engine_port();
        if (!port) break;
        e.spawn_id = 0;
        current->spawned.child.reset();
        spawn.port = *port;
        current = spawn_direct(app, m, e, spawn, clock);
        ++starts;
        if (!current) {
            stop_started_companions(m, companions);
            return err(current.error());
        }
        listening = wait_for_listening(app, *current->startup);
        said = current->startup->snapshot();
    }
    if (!listening && said.exited) {
        e.spawn_id = 0;
        current->spawned.child.reset();
        stop_started_companions(m, companions);
        std::string message = early_exit_message(said);
        if (port_taken) message += "\n\nOpenCode could not listen on its port in " + std::to_string(starts) + " tries.";
        return err(message);
    }
    if (engine_base_url(spawn.port) != base_url) {
        base_url = engine_base_url(spawn.port);
        start_companions(base_url);
    }
    if (!said.out.empty()) on_engine_output(e, e.spawn_id, false, said.out);
    if (!said.err.empty()) on_engine_output(e, e.spawn_id, true, said.err);

    e.child = std::move(current->spawned.child);
    e.startup = current->startup;
    e.project_dir = p.project;
    e.opencode_bin_path = utf8_lossy(spawn.program.string());
    e.hostname = kEngineHost;
    e.port = spawn.port;
    e.base_url = base_url;
    e.opencode_username = p.username;
    e.opencode_password = p.password;
    for (const auto& note : notes) append_engine_note(e, note);
    return engine_info_snapshot(e);
}

// The orchestrator runtime, after the engine lock was released: the daemon
// start and its health wait run without it; each update takes it briefly.
// The companions start while the daemon brings OpenCode up, on the port the
// daemon is asked to use, as they do beside a direct child that is still
// starting; a daemon that reports another port gets them again for that one.
static Result<json> run_orchestrator(App& app, const EngineManagers& m, const Prepared& p, const EngineStartArgs& a,
                                     const ServeSpawn& spawn, Clock& clock) {
    orchestrator::RuntimeStart r;
    r.project_dir = p.project;
    r.opencode_bin = utf8_lossy(spawn.program.string());
    r.opencode_port = p.port;
    r.username = p.username;
    r.password = p.password;
    r.dev_mode = p.dev_mode;
    r.enable_exa = a.opencode_enable_exa;
    if (spawn.bin_path_override) r.extra_env.emplace_back("OPENCODE_BIN_PATH", *spawn.bin_path_override);
    std::vector<std::string> notes;
    StartedCompanions companions;
    auto start_companions = [&](const std::string& base_url) {
        notes.clear();
        companions = start_engine_companions(app, m, companions_for(p, a, spawn, base_url),
                                             [&notes](const std::string& note) { notes.push_back(note); });
    };
    r.beside_wait = [&] { start_companions(engine_base_url(p.port)); };
    auto opencode = orchestrator::start_orchestrator_runtime(app, m, r);
    if (!opencode) {
        stop_started_companions(m, companions);
        return err(opencode.error());
    }
    uint16_t port = (*opencode)["port"];
    std::string base_url = engine_base_url(port);
    if (port != p.port) start_companions(base_url);
    {
        auto e = m.engine->lock();
        if (!e.poisoned()) {
            e->runtime = kRuntimeOrchestrator;
            e->child.reset();
            e->spawn_id = 0;
            e->project_dir = p.project;
            e->opencode_bin_path = r.opencode_bin;
            e->hostname = kEngineHost;
            e->port = port;
            e->base_url = base_url;
            e->opencode_username = p.username;
            e->opencode_password = p.password;
            e->last_stdout.reset();
            e->last_stderr.reset();
            e->exited = false;
            e->stopped = false;
            e->restart.pending = false;
            e->restart.last_start = clock.now();
            for (const auto& note : notes) append_engine_note(*e, note);
        }
    }
    json info = json::object();
    info["running"] = true;
    info["runtime"] = kRuntimeOrchestrator;
    info["baseUrl"] = base_url;
    info["projectDir"] = p.project;
    info["hostname"] = kEngineHost;
    info["port"] = port;
    info["opencodeUsername"] = p.username;
    info["opencodePassword"] = p.password;
    info["pid"] = (*opencode)["pid"];
    info["lastStdout"] = nullptr;
    info["lastStderr"] = nullptr;
    return info;
}

Result<json> start_engine(App& app, const EngineManagers& m, const EngineStartArgs& a,
                          std::optional<uint64_t> automatic_generation, Clock& clock) {
    // Before anything is written into the folder: what an imported folder
    // would run needs the user's trust first.
    if (auto trusted = workspace::require_trusted_folder(app, a.project_dir); !trusted) return err(trusted.error());
    auto prepared = prepare_start(a);
    if (!prepared) return err(prepared.error());
    Prepared& p = *prepared;
    // The companions serve the other workspaces through this engine too;
    // one that waits for trust is left out.
    std::erase_if(p.paths, [&](const std::string& path) {
        return path != p.project && workspace::folder_waits_for_trust(app, path);
    });

    ServeSpawn spawn;
    // What this start stops ends once it has returned (see EndHold).
    auto hold = std::make_shared<EndHold>();
    EndHoldOpener opener(hold);
    {
        auto lock = m.engine->lock();
        if (lock.poisoned()) return err(kPoisoned);
        // Checked under the lock: the exit's stop of the engine comes after.
        if (app.exiting().raised()) return err(kExitingText);
        PoisonOnUnwind poison_guard(lock);
        EngineState& e = *lock;
        if (automatic_generation && (e.stopped || e.restart.generation != *automatic_generation)) {
            return err("The automatic restart was cancelled");
        }
        auto leaving = leave_running(m, e, automatic_generation.has_value());
        // One of the page's direct addresses, when one is free (the one the
        // stopped engine still holds is not).
        if (auto port = claim_engine_port()) p.port = *port;

        e.runtime = p.runtime;
        e.prefer_sidecar = a.prefer_sidecar;
        e.opencode_enable_exa = a.opencode_enable_exa;
        e.workspace_paths = p.paths;
        e.tarnwell_remote_access = a.tarnwell_remote_access;

        auto resource = app.resource_dir();
        auto exe_dir = exe_dir_of(app);
        auto override_path = opencode_bin_override(a.opencode_bin_path);
        auto found = resolve_opencode_binary(override_path, a.prefer_sidecar, resource, exe_dir);

        spawn.program = found.path.value_or(fs::path());
        spawn.port = p.port;
        spawn.project_dir = p.project;
        spawn.use_sidecar =
            a.prefer_sidecar && paths_equal(find_sidecar_opencode(true, resource, exe_dir).path, *found.path);
        spawn.dev_mode = p.dev_mode;
        spawn.username = p.username;
        spawn.password = p.password;
        spawn.bin_path_override = override_path;
        end_beside_start(app, std::move(leaving.engine), std::move(leaving.daemon), spawn, hold);
        if (!found.path) return err(opencode_not_found_message(found.notes));
        // Those of an engine that ended before (a crash) go now; those of the
        // engines just stopped once they have ended.
        release_locks_of_ended_engines(app, spawn);
        if (p.runtime != kRuntimeOrchestrator) return run_direct(app, m, e, p, a, spawn, clock);
    }
    return run_orchestrator(app, m, p, a, spawn, clock);
}

}  // namespace corvina::engine
