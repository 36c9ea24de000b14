/*
 * Gives the neighbouring code its path tests, argument check, file replacement and removal. The
 * choice between lstat, which sees a link itself, and stat, which sees what it points at, decides
 * how each function treats links. Failed lookups count as "not there" in the tests, whatever the
 * cause.
 */
#include "opencode/files.h"

#include "opencode/text.h"
#include "util/fs.h"
#include "util/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvina::opencode {

namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

Result<std::string> folder_arg(const std::string& raw, const char* key) {
    // The trimmed text is what gets checked and returned, so " /p " comes back as "/p".
    std::string folder = trim_text(raw);
    if (folder.empty()) return err(std::string(key) + " is required");
    if (folder.front() != '/') return err(std::string(key) + " must be an absolute path");
    return folder;
}

bool entry_exists(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

bool something_at(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_plain_file(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_folder(const fs::directory_entry& e) {
    std::error_code ec;
    // is_directory follows links and says yes for a link to a folder; the second test rules that
    // out.
    return e.is_directory(ec) && !e.is_symlink(ec);
}

std::string cause_text(const std::error_code& ec) { return ec.message(); }

Result<void> write_text_file(const fs::path& path, const std::string& content) {
    mode_t mode = 0644;
    struct stat st{};
    // lstat is needed here: stat would report the link's target and the refusal below could not
    // happen.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return err("Failed to write " + path_text(path) + ": it is a symbolic link, which is left as it is");
        }
        mode = st.st_mode & 07777;
    }
    // The rename replaces the name itself, so even a link made meanwhile is
    // replaced rather than written through.
    auto written = write_file_atomic(path, content, mode);
    if (!written) return err(utf8_lossy(written.error()));
    return {};
}

Result<void> remove_entry(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        // A path that is already gone counts as removed, so repeating a removal succeeds.
        if (errno == ENOENT) return {};
        return err(std::strerror(errno));
    }
    std::error_code ec;
    // The mode comes from lstat, so a link to a folder is not a folder here and goes to unlink.
    if (S_ISDIR(st.st_mode)) {
        fs::remove_all(path, ec);
    } else if (::unlink(path.c_str()) != 0) {
        return err(std::strerror(errno));
    }
    // Only remove_all sets ec; a failed unlink has already returned.
    if (ec) return err(cause_text(ec));
    return {};
}

}  // namespace corvina::opencode
