// engine_doctor: where OpenCode was found, its version, and whether it can
// serve. Both diagnostic runs share one deadline, after which the run in
// progress is stopped with its process group and a run not begun is left
// out, so a program that hangs holds the command thread for one deadline at
// most. The application's exit stops the run in progress at once.
#pragma once

#include "lib/app.h"
#include "util/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvina::engine {

inline constexpr std::chrono::milliseconds kDoctorRunDeadline{10000};
inline constexpr size_t kDiagnosticTailChars = 4000;

struct EngineDoctorResult {
    bool found = false;
    bool in_path = false;
    std::optional<std::string> resolved_path;
    std::optional<std::string> version;
    bool supports_serve = false;
    std::vector<std::string> notes;
    std::optional<int32_t> serve_help_status;
    std::optional<std::string> serve_help_stdout;
    std::optional<std::string> serve_help_stderr;
    json to_json() const;
};

EngineDoctorResult run_engine_doctor(App& app, bool prefer_sidecar, const std::optional<std::string>& opencode_bin_path,
                                     std::chrono::milliseconds run_deadline = kDoctorRunDeadline);

}  // namespace corvina::engine
