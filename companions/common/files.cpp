/*
 * Wraps POSIX file calls so that failures come back as an Outcome carrying the path and the
 * system's error text. Writing goes through write_all and sync_dir, which report plain success or
 * nothing at all, and write_file_atomic turns their result into one message. Paths from outside
 * pass through resolve_inside, which checks the text first and then asks is_within about the real
 * location. No state is kept between calls.
 */
#include "common/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace companion {

std::string errno_text(int err) { return std::strerror(err); }

uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Outcome<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is a normal, empty result; any other errno, such as EACCES, is an error.
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail("Failed to read " + path.string() + ": " + errno_text(errno));
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the reason is saved first.
            int err = errno;
            ::close(fd);
            return fail("Failed to read " + path.string() + ": " + errno_text(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>{std::move(data)};
}

namespace {

bool write_all(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may accept fewer bytes than asked, so the next round continues after those already
        // written.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder entry so that a finished rename survives a power loss. Best effort: by then
// the new file is already in place, so failures are ignored.
void sync_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Outcome<void> write_file_atomic(const fs::path& path, const std::string& content, mode_t mode) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("Failed to create " + dir.string() + ": " + ec.message());
    // rename is atomic only within one filesystem, hence a name beside the target. mkstemp fills
    // in the X's in place, so tmpl then holds the real name for rename and unlink.
    std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail("Failed to write " + path.string() + ": " + errno_text(errno));
    // mkstemp creates the file as 0600, and fchmod sets the exact mode regardless of the umask.
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        // If an earlier step failed, err already holds its reason; a failed rename sets a new one.
        if (ok) err = errno;
        ::unlink(tmpl.c_str());
        return fail("Failed to write " + path.string() + ": " + errno_text(err));
    }
    sync_dir(dir);
    return {};
}

bool is_within(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(root), ec);
    if (ec) return false;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) return false;
    // Compares whole components, not characters: /srv/ab is not inside /srv/a, although the text
    // starts the same.
    auto ri = r.begin(), pi = p.begin();
    for (; ri != r.end(); ++ri, ++pi) {
        if (ri->empty() && std::next(ri) == r.end()) break;  // trailing separator of the root
        if (pi == p.end() || *ri != *pi) return false;
    }
    return true;
}

Outcome<fs::path> resolve_inside(const fs::path& root, const std::string& relative) {
    if (relative.empty()) return fail("path is required");
    if (relative.find('\0') != std::string::npos) return fail("path must not contain NUL characters");
    if (relative.find('\\') != std::string::npos) return fail("path must use forward slashes");
    fs::path rel(relative);
    if (rel.is_absolute()) return fail("path must be relative to the workspace");
    // Refused even where the result would stay inside, as in "a/../b".
    for (const auto& part : rel) {
        if (part == "..") return fail("path must not leave the workspace");
        if (part == ".") return fail("path must not contain '.' components");
    }
    fs::path joined = root / rel;
    if (!is_within(root, joined)) return fail("path must not leave the workspace");
    return joined;
}

uint64_t modified_ms(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // 5 s and 250000000 ns give 5250.
    return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec / 1000000);
}

Outcome<void> ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("Failed to create " + dir.string() + ": " + ec.message());
    // create_directories leaves the mode of an existing folder alone, so it is set explicitly
    // here.
    if (::chmod(dir.c_str(), 0700) != 0) return fail("Failed to protect " + dir.string() + ": " + errno_text(errno));
    return {};
}

}  // namespace companion
