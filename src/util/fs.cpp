/*
 * Reads and replaces whole files through plain system calls, turning errno into an error text that
 * names the path. A write goes to a new file beside the target and takes the target's name only
 * once its bytes are flushed, so a failure before the rename leaves the old file as it was.
 */
#include "util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace corvina {

namespace fs = std::filesystem;

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return err("Failed to read " + path.string() + ": " + std::strerror(errno));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the cause is kept first.
            int e = errno;
            ::close(fd);
            return err("Failed to read " + path.string() + ": " + std::strerror(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(out));
}

Result<void> write_file_atomic(const fs::path& path, const std::string& content, mode_t mode) {
    std::error_code ec;
    // The error code is not checked here: if the folder is still missing, the open below fails and
    // reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(rng() % 1000000000ULL);
    // O_EXCL refuses a name already in use, so two writers never share a temporary file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return err("Failed to write " + path.string() + ": " + std::strerror(errno));
    auto fail = [&](int e) -> Result<void> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err("Failed to write " + path.string() + ": " + std::strerror(e));
    };
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The umask can take bits from the mode given to open, so fchmod sets it exactly. fsync comes
    // before the rename so that the new name does not point at bytes not yet flushed.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return err("Failed to write " + path.string() + ": " + std::strerror(e));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return err("Failed to write " + path.string() + ": " + std::strerror(e));
    }
    return {};
}

Result<void> ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return err("Failed to create " + dir.string() + ": " + ec.message());
    if (::chmod(dir.c_str(), 0700) != 0) return err("Failed to protect " + dir.string() + ": " + std::strerror(errno));
    return {};
}

}  // namespace corvina
