// What every child of the core inherits and how its program is found: an
// explicit environment block built from the core's own, the PATH with the
// user's tool folders first, the DNS-order variables for Node and Bun
// children, the user's data and configuration folders, and the folders that
// hold the companion programs shipped beside the executable.
//
// Nothing here changes the core's own environment: values meant for one
// child go into that child's EnvBlock only. The application's own secrets
// (the share service's publish token, the tokens between the core and its
// companions, OpenCode's server password) are in no block unless the child
// that needs one is given it by name: every other child, OpenCode and the
// commands its agent runs included, starts without them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvina {

using EnvPair = std::pair<std::string, std::string>;

// The application's secrets, kept out of EnvBlock::current().
inline constexpr const char* kAppSecretVariables[] = {
    "TARNWELL_SHARE_PUBLISH_TOKEN", "CORVINA_SHARE_PUBLISH_TOKEN", "TARNWELL_TOKEN",
    "TARNWELL_HOST_TOKEN",          "TARNWELL_OPENCODE_PASSWORD",  "OPENCODE_SERVER_PASSWORD"};

// Moves the application's secrets out of the process environment into the
// core's keeping, so that nothing started with the environment as it stands
// (the window's web and network processes, which the web engine starts
// itself, a helper the toolkit runs) holds them; EnvBlock::inherit still
// hands each to the child it is meant for. Call first thing in main, before
// any thread starts.
void take_app_secrets();

// The process environment with the application's secrets put back: for a
// restart of the application itself, which takes them again.
std::vector<std::string> environment_with_app_secrets();

class EnvBlock {
public:
    // A copy of the core's environment at this moment, without the
    // application's secrets.
    static EnvBlock current();
    // Adds the core's own value of `name` (kept by take_app_secrets, else
    // from the environment), when set: for the one child that needs that
    // secret.
    void inherit(const char* name);

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    std::optional<std::string> get(const std::string& name) const;
    // "NAME=value" entries for the child.
    std::vector<std::string> entries() const;

private:
    std::vector<EnvPair> m_vars;
};

// Regular file (links followed) that this user may execute.
bool is_executable_file(const std::filesystem::path& path);

// The entries of a ':'-separated path list, empty entries dropped.
std::vector<std::string> split_path_list(const std::string& list);

// The user's tool folders that may hold node, bun or OpenCode installs, in
// the order they go in front of PATH (given home folder).
std::vector<std::filesystem::path> user_tool_dirs(const std::filesystem::path& home);

// The PATH for a child: existing extra folders, then existing tool folders,
// then the current PATH entries, without duplicates; none when empty or when
// an entry cannot be written into a path list (it holds ':').
std::optional<std::string> augmented_path(const std::vector<std::filesystem::path>& extra);

// BUN_CONFIG_DNS_RESULT_ORDER=verbatim, then BUN_OPTIONS and NODE_OPTIONS
// without a --dns-result-order that would override it (only when changed).
std::vector<EnvPair> apply_dns_result_order();
std::optional<std::string> sanitize_dns_result_order_option(const std::string& option);
bool is_supported_dns_result_order(const std::string& value);

// home/.local/share then home/.config; home/.config. Empty without a home.
std::vector<std::filesystem::path> user_data_dirs();
std::vector<std::filesystem::path> user_config_dirs();

// The first folder holding `relative` as a file, unless the variable is set
// (to anything): the child then inherits that setting.
std::optional<std::string> find_user_file(const char* variable, const std::vector<std::filesystem::path>& folders,
                                          const std::filesystem::path& relative);

// The development checkout's sidecars folder, relative to the working folder.
inline constexpr const char* kDevSidecarsDir = "build/sidecars";

// Existing folders that may hold companion programs: the executable's
// folder, resource/sidecars, resource, the development checkout's folder.
std::vector<std::filesystem::path> sidecar_dirs(const std::optional<std::filesystem::path>& resource_dir,
                                                const std::optional<std::filesystem::path>& exe_dir);

// A companion program by bare name in those folders, or an error text.
std::optional<std::filesystem::path> find_companion_program(const std::string& name,
                                                            const std::optional<std::filesystem::path>& resource_dir,
                                                            const std::optional<std::filesystem::path>& exe_dir);

}  // namespace corvina
