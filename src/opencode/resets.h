// Recovery: OpenCode's cache folders removed; the application's own folders
// removed after every supervised program has been stopped ("onboarding"
// keeps the data folder with the workspace list, "all" takes it and the
// orchestrator's data folder too); and the full wipe, which also removes the
// companions' own folders (the Tarnwell server's data, the router's
// configuration and state) and OpenCode's configuration, data, state and
// cache folders (kept in development mode).
//
// Every target passes the removal guard (removal.h) before anything is
// stopped or removed. The first failed removal ends a reset or the wipe with
// its text and the list of what had been removed; the application keeps
// running. The wipe logs each removed folder on standard error.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvina::opencode {

// {removed, missing, errors}: folders removed, folders not there, failures.
struct RemovalReport {
    std::vector<std::string> removed, missing, errors;
    json to_json() const;
};

// XDG_CACHE_HOME/opencode, home/.cache/opencode, LOCALAPPDATA/opencode,
// APPDATA/opencode; each when its base is known, each text once.
std::vector<std::filesystem::path> opencode_cache_dirs();

// Stops the engine, the orchestrator, the Tarnwell server and the router, in
// that order, one lock at a time; a poisoned manager is skipped.
void stop_all_sidecars(App& app);

// Never fails: every problem is one of `errors`.
RemovalReport reset_opencode_cache();

// The folders each operation removes, in order, without repeats.
Result<std::vector<std::filesystem::path>> tarnwell_state_targets(App& app, bool all);
Result<std::vector<std::filesystem::path>> wipe_targets(App& app, bool dev_mode);

Result<RemovalReport> reset_tarnwell_state(App& app, const std::string& mode);
// The full wipe. The application keeps running either way: the page clears
// its own storage once the wipe succeeded and then ends the application (an
// exit requested here would close the window before the page heard of it).
Result<RemovalReport> wipe_desktop_state(App& app);

}  // namespace corvina::opencode
