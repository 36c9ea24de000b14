// Shared by the tests of OpenCode's project files: one command through the
// dispatcher, and small fixture helpers.
#pragma once

#include "lib/dispatch.h"
#include "support/test_env.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace corvina::testing {

struct Answer {
    bool ok;
    json body;  // the result, or the error text as a JSON string
};

inline Answer call(App& app, const std::string& name, const json& args) {
    auto r = dispatch_and_wait(app, name, args);
    if (!r.ok) return {false, json(r.body)};
    return {true, json::parse(r.body)};
}

inline json exec(bool ok, const std::string& out, const std::string& error = "") {
    return json{{"ok", ok}, {"status", ok ? 0 : 1}, {"stdout", out}, {"stderr", error}};
}

// Every path below `root`, relative, with "/" after folders and "@" after
// links: the whole shape of a fixture in one comparable value.
inline std::set<std::string> tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::set<std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) rel += "@";
        else if (it->is_directory()) rel += "/";
        out.insert(rel);
    }
    return out;
}

}  // namespace corvina::testing
