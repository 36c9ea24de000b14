#include "opencode/removal.h"

#include "opencode/files.h"
#include "util/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvina::opencode {

namespace fs = std::filesystem;

namespace {

// Without "." and ".." parts and without a trailing separator.
fs::path tidy(const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
}

// `outer` is `inner` or one of its ancestors, component by component.
bool holds(const fs::path& outer, const fs::path& inner) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// The forms a path can be compared in: as written, and as it resolves.
std::vector<fs::path> forms(const fs::path& p) {
    std::vector<fs::path> out{tidy(p)};
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    if (!ec) out.push_back(tidy(real));
    return out;
}

}  // namespace

Result<void> check_removal_target(const fs::path& path) {
    auto refuse = [&](const char* reason) { return err("Refusing to remove " + path_text(path) + ": " + reason); };
    if (path.empty() || !path.is_absolute()) return refuse("it is not an absolute path");
    auto targets = forms(path);
    for (auto& t : targets) {
        if (t == t.root_path()) return refuse("it is the root folder");
    }
    if (auto home = home_dir(); home && home->is_absolute()) {
        for (auto& h : forms(*home)) {
            for (auto& t : targets) {
                if (holds(t, h)) return refuse("it is the home folder or holds it");
            }
        }
    }
    return {};
}

Result<Removal> remove_path(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return Removal::missing;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        fs::remove_all(path, ec);
        // A process that cannot be stopped first (the window's web storage
        // writing into the application's data folder) may put a file into a
        // folder between its listing and its removal: the removal goes
        // round again a few times before it gives up.
        for (int again = 0; ec == std::errc::directory_not_empty && again < 5; ++again) {
            ec.clear();
            fs::remove_all(path, ec);
        }
        if (ec) return err("Failed to remove directory " + path_text(path) + ": " + cause_text(ec));
        return Removal::removed;
    }
    if (::unlink(path.c_str()) != 0) {
        return err("Failed to remove file " + path_text(path) + ": " + std::strerror(errno));
    }
    return Removal::removed;
}

}  // namespace corvina::opencode
