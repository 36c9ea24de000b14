#include "opencode/locks.h"

#include "util/json.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace corvina::opencode {

namespace fs = std::filesystem;

std::optional<fs::path> opencode_locks_dir(const EnvBlock& env) {
    auto absolute = [](const std::optional<std::string>& v) -> std::optional<fs::path> {
        if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
        return fs::path(*v);
    };
    if (auto state = absolute(env.get("XDG_STATE_HOME"))) return *state / "opencode" / "locks";
    if (auto home = absolute(env.get("HOME"))) return *home / ".local" / "state" / "opencode" / "locks";
    return std::nullopt;
}

namespace {

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string this_host() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The owner named by a lock's meta.json when it was a process of this host
// that has ended.
bool owner_has_ended(const std::string& meta, const std::string& host) {
    auto parsed = parse_json_limited(meta);
    if (!parsed || !parsed->is_object()) return false;
    const json& doc = *parsed;
    auto pid = doc.find("pid");
    auto owner_host = doc.find("hostname");
    if (pid == doc.end() || !pid->is_number_integer() || owner_host == doc.end() || !owner_host->is_string())
        return false;
    long long id = pid->get<long long>();
    if (id <= 0 || id > INT_MAX || host.empty() || owner_host->get<std::string>() != host) return false;
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::size_t release_orphaned_locks(const fs::path& dir, const LockRaceProbe& probe) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    const std::string host = this_host();
    std::size_t released = 0;
    for (const auto& entry : it) {
        const fs::path& lock = entry.path();
        if (lock.extension() != ".lock" || !entry.is_directory(ec)) continue;
        auto meta = read_small_file(lock / "meta.json");
        if (!meta || !owner_has_ended(*meta, host)) continue;
        if (probe) probe(LockRaceStep::judged, lock);
        // OpenCode breaks a stale lock only while it holds `<lock>.breaker`,
        // and takes a free one only by creating its folder: while the breaker
        // is ours and the folder stands, nobody else can own it.
        fs::path breaker = lock.string() + ".breaker";
        if (::mkdir(breaker.c_str(), 0700) != 0) continue;
        // One that broke the stale lock before the breaker was ours wrote its
        // own owner: that one stays.
        if (read_small_file(lock / "meta.json") == meta) {
            if (probe) probe(LockRaceStep::claimed, lock);
            // Moved aside in one step, so a new owner may create the folder
            // the moment it is free and loses nothing to the removal below.
            static std::atomic<unsigned> serial{0};
            fs::path aside = lock.string() + ".released-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
            if (::rename(lock.c_str(), aside.c_str()) == 0) {
                fs::remove_all(aside, ec);
                ++released;
            }
        }
        ::rmdir(breaker.c_str());
    }
    return released;
}

}  // namespace corvina::opencode
