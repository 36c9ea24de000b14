#include "util/write_folders.h"

#include "util/env.h"

#include <filesystem>

namespace corvina {

namespace fs = std::filesystem;

namespace {

// The system's own folders: nothing inside them is the user's project.
constexpr const char* kSystemTrees[] = {"/etc",      "/usr",      "/bin",      "/sbin",      "/lib",       "/lib32",
                                        "/lib64",    "/libx32",   "/boot",     "/dev",       "/proc",      "/sys",
                                        "/run",      "/root",     "/snap",     "/var/lib",   "/var/log",   "/var/cache",
                                        "/var/spool", "/var/run", "/var/lock", "/var/mail",  "/var/backups"};
// Folders that hold other people's or other programs' folders: refused
// themselves, their subfolders are ordinary places for projects
// (/var/www/site, /opt/tool, /tmp/scratch).
constexpr const char* kSharedParents[] = {"/home", "/opt", "/srv", "/mnt", "/media", "/tmp", "/var", "/var/tmp", "/var/home"};

fs::path real_path(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    if (ec) real = p;
    return real.lexically_normal();
}

// `a` with no trailing separator ("/home/u/" and "/home/u" are one folder).
fs::path plain(const fs::path& a) {
    std::string s = a.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Whether `inner` is `outer` or lies inside it.
bool within(const fs::path& inner, const fs::path& outer) {
    std::string i = plain(inner).string(), o = plain(outer).string();
    if (o == "/") return true;
    return i == o || (i.size() > o.size() && i.compare(0, o.size(), o) == 0 && i[o.size()] == '/');
}

bool is_system_folder(const fs::path& real) {
    for (const char* tree : kSystemTrees) {
        if (within(real, tree)) return true;
    }
    for (const char* parent : kSharedParents) {
        if (plain(real) == fs::path(parent)) return true;
    }
    return false;
}

}  // namespace

Result<void> refuse_unsafe_write_folder(const std::string& folder, const char* key) {
    std::string text = trim(folder);
    auto home = home_dir();
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/') && home) {
        text = home->string() + text.substr(1);
    }
    if (text.empty() || text[0] != '/') return {};
    fs::path real = real_path(text);
    std::optional<fs::path> real_home;
    if (home && !home->empty() && home->is_absolute()) real_home = real_path(*home);
    if (plain(real) == "/" || (real_home && plain(real) == plain(*real_home)))
        return err(std::string(key) + " cannot be the root folder or the home folder");
    if (real_home && within(*real_home, real))
        return err(std::string(key) + " cannot be a folder that holds the home folder");
    if (real_home && within(real, *real_home)) return {};
    if (is_system_folder(real)) return err(std::string(key) + " cannot be a system folder: " + plain(real).string());
    return {};
}

}  // namespace corvina
