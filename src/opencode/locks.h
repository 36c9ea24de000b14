// The locks OpenCode leaves behind when it is ended.
//
// OpenCode keeps its cross-process locks as folders under its state folder
// (`<state>/opencode/locks/<key hash>.lock`, holding `meta.json` with the
// owner's pid and host name, and a `heartbeat` file the owner touches every
// twenty seconds). It takes one around each dependency install in a
// configuration folder (the global one and each workspace's `.opencode/`),
// and an OpenCode that finds such a lock taken waits until its heartbeat is a
// minute old, whatever became of the owner. An OpenCode stopped in the middle
// of that install (a reload gives it two seconds after SIGTERM, and while the
// install runs OpenCode does not end on it) leaves the lock behind, and the
// next one answers nothing for that workspace for most of a minute.
//
// Only locks whose owner ran on this host and no longer runs are released;
// a lock of a running process, of another host, or one still being written
// (no readable owner yet) stays. A lock is released the way OpenCode breaks a
// stale one (under its `.breaker` folder), so an OpenCode taking it over at
// the same moment either finds it claimed and tries again, or owns it before
// it is judged and keeps it.
#pragma once

#include "util/child_env.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace corvina::opencode {

// OpenCode's lock folder for a child given this environment:
// $XDG_STATE_HOME/opencode/locks, else $HOME/.local/state/opencode/locks;
// none when neither names an absolute folder.
std::optional<std::filesystem::path> opencode_locks_dir(const EnvBlock& env);

// Where a release stands when `probe` is called: a lock's owner found
// ended; the lock claimed (its breaker held, its owner read again) and about
// to go.
enum class LockRaceStep { judged, claimed };
using LockRaceProbe = std::function<void(LockRaceStep, const std::filesystem::path& lock)>;

// Removes the locks in `dir` whose owner process of this host has ended;
// answers how many went. A missing folder holds none. `probe`, for tests that
// stage an OpenCode acting in between, is called at each step.
std::size_t release_orphaned_locks(const std::filesystem::path& dir, const LockRaceProbe& probe = {});

}  // namespace corvina::opencode
