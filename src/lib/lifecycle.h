// Start-up and exit of the native core, independent of the window system.
#pragma once

#include "lib/app.h"

namespace corvina {

enum class RunEvent { ready, exit_requested, exit, other };

// Raises app.exiting(), then stops engine, orchestrator, Tarnwell server and
// router, in that order and one lock at a time; poisoned managers are
// skipped. Never vetoes the exit.
void on_run_event(App& app, RunEvent event);

// The child record of the running instance (kChildRecordFile in the
// application data folder): ends the children an earlier run left behind,
// then records this run's. Call once, as the primary instance, before any
// child starts.
inline constexpr const char* kChildRecordFile = "children.json";
void keep_child_record(App& app);

// Gives every later child a private TMPDIR under kChildTmpDir in the
// application data folder (util/child_tmp.h) and removes the folders that
// children of an earlier run left behind. Call once, as the primary
// instance, before any child starts.
inline constexpr const char* kChildTmpDir = "tmp";
void keep_child_tmp(App& app);

}  // namespace corvina
