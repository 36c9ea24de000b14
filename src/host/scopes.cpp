#include "host/scopes.h"

#include "lib/app_config.h"
#include "util/env.h"

#include <glib.h>

namespace corvina::host {

namespace fs = std::filesystem;

std::vector<fs::path> asset_scope_roots() {
    std::vector<fs::path> roots;
    auto add = [&](const char* p) {
        if (!p || !*p) return;
        std::error_code ec;
        auto c = fs::weakly_canonical(p, ec);
        if (!ec) roots.push_back(c);
    };
    auto home = home_dir();
    add(home ? home->c_str() : nullptr);
    for (auto dir : {G_USER_DIRECTORY_DESKTOP, G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD,
                     G_USER_DIRECTORY_PICTURES, G_USER_DIRECTORY_VIDEOS, G_USER_DIRECTORY_MUSIC}) {
        add(g_get_user_special_dir(dir));
    }
    add(g_get_tmp_dir());
    add((fs::path(g_get_user_data_dir()) / config::kIdentifier).c_str());
    add(g_get_user_data_dir());
    return roots;
}

std::optional<fs::path> canonical_in_scope(const std::string& path, const std::vector<fs::path>& roots,
                                           bool allow_root_itself) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(path);
    if (!p.is_absolute()) return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    for (auto& root : roots) {
        auto rel = canonical.lexically_relative(root);
        if (rel.empty()) continue;
        if (rel == ".") {
            if (allow_root_itself) return canonical;
            continue;
        }
        if (*rel.begin() != "..") return canonical;
    }
    return std::nullopt;
}

}  // namespace corvina::host
