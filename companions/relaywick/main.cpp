// relaywick: the stand-in for the Relaywick router.
//
//   relaywick --version                 the version on one line
//   relaywick serve <workspace> [--opencode-url URL]   (serve.h)
//   relaywick status [--json]           the status object: config, healthPort,
//                                       opencode {url, directory}, running,
//                                       slack [...], telegram [...]
//   relaywick config set <key> <value>  persists one setting (config.h)
//   relaywick config get <key>          prints one setting as JSON
//
// Errors go to stderr with a non-zero exit code; nothing is written then.
#include "common/args.h"
#include "relaywick/config.h"
#include "relaywick/serve.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs(
        "usage: relaywick --version\n"
        "       relaywick serve <workspace> [--opencode-url URL]\n"
        "       relaywick status [--json]\n"
        "       relaywick config set <key> <value>\n"
        "       relaywick config get <key>\n",
        stderr);
    return 2;
}

int run_config(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "set") {
        auto path = relaywick::config_path();
        auto config = relaywick::load_config(path);
        if (!config) {
            std::fprintf(stderr, "%s\n", config.error().c_str());
            return 1;
        }
        auto set = relaywick::set_config_value(*config, args[1], args[2]);
        if (!set) {
            std::fprintf(stderr, "%s\n", set.error().c_str());
            return 1;
        }
        auto saved = relaywick::save_config(path, *config);
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        std::printf("Set %s in %s\n", args[1].c_str(), path.c_str());
        return 0;
    }
    if (args.size() == 2 && args[0] == "get") {
        auto config = relaywick::load_config(relaywick::config_path());
        if (!config) {
            std::fprintf(stderr, "%s\n", config.error().c_str());
            return 1;
        }
        relaywick::json value = *config;
        size_t start = 0;
        const std::string& key = args[1];
        while (start <= key.size()) {
            size_t dot = key.find('.', start);
            std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (!value.is_object() || !value.contains(part)) {
                std::fprintf(stderr, "Config key not set: %s\n", key.c_str());
                return 1;
            }
            value = value[part];
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        std::printf("%s\n", companion::compact_json(value).c_str());
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--version" || command == "version") {
        std::printf("%s\n", CORVINA_COMPANION_VERSION);
        return 0;
    }
    if (command == "serve") return relaywick::run_serve(rest);
    if (command == "status") return relaywick::run_status(rest);
    if (command == "config") return run_config(rest);
    return usage();
}
