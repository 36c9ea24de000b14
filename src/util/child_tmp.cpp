#include "util/child_tmp.h"

#include "util/child_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corvina {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::optional<fs::path> g_root;

// "<pid>.<start>." of this process; empty when /proc cannot tell.
std::string owner_prefix() {
    auto stat = read_proc_stat(::getpid());
    if (!stat) return "";
    return std::to_string(::getpid()) + "." + std::to_string(stat->start_time) + ".";
}

// True when the folder name names a process that still runs as recorded, or
// names no maker at all (it is not ours to remove).
bool owner_alive(const std::string& name) {
    auto first = name.find('.');
    auto second = first == std::string::npos ? std::string::npos : name.find('.', first + 1);
    if (second == std::string::npos) return true;
    char* end = nullptr;
    errno = 0;
    long long pid = std::strtoll(name.c_str(), &end, 10);
    if (end != name.c_str() + first || errno || pid < 2) return true;
    unsigned long long start = std::strtoull(name.c_str() + first + 1, &end, 10);
    if (end != name.c_str() + second || errno) return true;
    auto stat = read_proc_stat(static_cast<pid_t>(pid));
    return stat && stat->start_time == start;
}

}  // namespace

Result<std::vector<fs::path>> set_child_tmp_root(const fs::path& root) {
    std::lock_guard lock(g_mutex);
    if (root.empty()) {
        g_root.reset();
        return std::vector<fs::path>{};
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return err("Failed to create " + root.string() + ": " + ec.message());
    ::chmod(root.c_str(), 0700);
    g_root = root;
    return remove_stale_child_tmp(root);
}

std::optional<fs::path> child_tmp_root() {
    std::lock_guard lock(g_mutex);
    return g_root;
}

Result<std::optional<fs::path>> make_child_tmp() {
    auto root = child_tmp_root();
    if (!root) return std::optional<fs::path>{};
    // The root may have been removed since (by hand, or with the data folder).
    std::error_code ec;
    fs::create_directories(*root, ec);
    std::string tmpl = (*root / (owner_prefix() + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) {
        // A full disk must not keep every program from starting: the child
        // then uses the temporary folder it inherits.
        if (errno == ENOSPC || errno == EDQUOT) return std::optional<fs::path>{};
        return err("Failed to create a temporary folder in " + root->string() + ": " + std::strerror(errno));
    }
    return std::optional<fs::path>(fs::path(tmpl));
}

void remove_child_tmp(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::vector<fs::path> remove_stale_child_tmp(const fs::path& root) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        if (owner_alive(it->path().filename().string())) continue;
        remove_child_tmp(it->path());
        removed.push_back(it->path());
    }
    return removed;
}

void set_tmpdir(std::vector<std::string>& env, const fs::path& dir) {
    std::erase_if(env, [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
    env.push_back("TMPDIR=" + dir.string());
}

}  // namespace corvina
