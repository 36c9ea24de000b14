/*
 * Gives the test process a private folder tree and points its environment there, then hands out
 * case folders and whole-file helpers. The first call of sandbox_root does the setup, and
 * fresh_dir goes through it, so code that reads these variables has to run after that call.
 */
#include "support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvina::testing {

namespace fs = std::filesystem;

const fs::path& sandbox_root() {
    static const fs::path root = [] {
        // The path is computed before TMPDIR changes below, so the root lies in the outer
        // temporary folder. mkdtemp replaces the X's in place and therefore needs a writable
        // buffer.
        std::string tmpl = (fs::temp_directory_path() / "corvina-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) std::abort();
        fs::path root(made);
        for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp"}) {
            fs::create_directories(root / sub);
        }
        ::chmod((root / "runtime").c_str(), 0700);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::unsetenv("USERPROFILE");
        ::unsetenv("TARNWELL_DATA_DIR");
        ::unsetenv("TARNWELL_DEV_MODE");
        ::unsetenv("OPENCODE_BIN_PATH");
        return root;
    }();
    return root;
}

fs::path fresh_dir(const std::string& name) {
    static std::atomic<int> counter{0};
    // One counter serves all names, so "queue" and then "queue" again give queue-0 and queue-1.
    fs::path dir = sandbox_root() / "cases" / (name + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace corvina::testing
