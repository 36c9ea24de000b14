// Shell commands: build information, updater environment, window frame.
#include "commands/handlers.h"
#include "lib/app_config.h"
#include "lib/build_info.h"
#include "opencode/dev_mode.h"

#include <filesystem>
#include <string>

namespace corvina::commands {

namespace fs = std::filesystem;

// A null pointer and an empty string both become JSON null, so the page has one case to test for a
// value the build did not record.
static json opt_text(const char* v) { return (v && *v) ? json(v) : json(nullptr); }

CommandResult app_build_info(CommandCall&) {
    json info = json::object();
    info["version"] = config::kVersion;
    info["gitSha"] = opt_text(build::kGitSha);
    info["buildEpoch"] = opt_text(build::kBuildEpoch);
    info["tarnwellDevMode"] = opencode::tarnwell_dev_mode_enabled();
    return info;
}

// The search is for a substring, so the marker may stand anywhere in the path. macOS mounts
// volumes below /Volumes/, and AppTranslocation occurs in the read-only path from which it runs a
// quarantined application.
bool runs_from_disk_image(const std::string& path) {
    return path.find("/Volumes/") != std::string::npos || path.find("AppTranslocation") != std::string::npos;
}

CommandResult updater_environment(CommandCall& call) {
    json env = json::object();
    auto exe = call.app.executable_path();
    // With no path there is nothing to judge, so updates count as supported and the other three
    // keys are present as null.
    if (!exe) {
        env["supported"] = true;
        env["reason"] = nullptr;
        env["executablePath"] = nullptr;
        env["appBundlePath"] = nullptr;
        return env;
    }
    std::optional<fs::path> bundle;
    fs::path p = *exe;
    bool found = true;
    // Three steps up lead from the program to its bundle:
    // /Applications/Corvina.app/Contents/MacOS/corvina gives MacOS, then Contents, then
    // Corvina.app. The steps are counted; the folder names are not looked at.
    for (int i = 0; i < 3; ++i) {
        // The root is its own parent, so the second test ends the climb there. For /usr/corvina
        // the third step would start from / and no bundle is reported.
        if (!p.has_parent_path() || p.parent_path() == p) {
            found = false;
            break;
        }
        p = p.parent_path();
    }
    if (found) bundle = p;
    bool from_image = runs_from_disk_image(exe->string()) || (bundle && runs_from_disk_image(bundle->string()));
    env["supported"] = !from_image;
    env["reason"] = from_image ? json("Corvina is running from a mounted disk image. Install it to Applications to "
                                      "enable updates.")
                               : json(nullptr);
    env["executablePath"] = exe->string();
    env["appBundlePath"] = bundle ? json(bundle->string()) : json(nullptr);
    return env;
}

CommandResult set_window_decorations(CommandCall& call) {
    bool decorations = call.args.flag("decorations");
    // Tested first so that a missing window has its own message, apart from a window that refused
    // the change.
    if (!call.app.has_main_window()) return err("Main window not found");
    auto r = call.app.set_main_window_decorations(decorations);
    if (!r) return err("Failed to set decorations: " + r.error());
    return json(nullptr);
}

}  // namespace corvina::commands
