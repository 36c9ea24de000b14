/*
 * Records folders and files as they are created or rewritten, and puts them back in reverse order.
 * Each write is bracketed by before_write, which saves the old bytes and tries to hard-link the
 * old inode, and after_write, which stores what the new file holds. undo compares the disk with
 * that second record before it touches a file, so a note that after_write never completed is left
 * alone. The destructor undoes only when neither m_kept nor m_done is set, but drops leftover
 * links either way.
 */
#include "workspace/add_journal.h"

#include "util/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace corvina::workspace {

namespace fs = std::filesystem;

namespace {

std::optional<struct stat> stat_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// A name beside `file` that nothing else uses.
fs::path link_name(const fs::path& file) {
    // The process id, the clock and a counter keep names apart even for calls in one clock tick.
    // The link sits beside the file because neither a hard link nor a rename can cross file
    // systems.
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return file.parent_path() / ("." + file.filename().string() + ".corvina-add-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(stamp) + "-" + std::to_string(counter++));
}

}  // namespace

AddJournal::AddJournal(AddJournal&& other) noexcept
    : m_notes(std::move(other.m_notes)), m_kept(other.m_kept), m_done(other.m_done) {
    // The source must end up owning nothing; marked done, its destructor will not take back work
    // the new owner now holds.
    other.m_notes.clear();
    other.m_done = true;
}

AddJournal& AddJournal::operator=(AddJournal&& other) noexcept {
    if (this != &other) {
        // Overwriting an unfinished journal ends it as its destructor would, before its notes are
        // replaced.
        if (!m_kept && !m_done) undo();
        drop_links();
        m_notes = std::move(other.m_notes);
        m_kept = other.m_kept;
        m_done = other.m_done;
        other.m_notes.clear();
        other.m_done = true;
    }
    return *this;
}

AddJournal::~AddJournal() {
    if (!m_kept && !m_done) undo();
    drop_links();
}

Result<void> AddJournal::make_dirs(const fs::path& dir, const std::string& failure_prefix) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // With /a present and /a/b/c asked for, this collects /a/b/c and then /a/b. The root is its
    // own parent, so the inner check ends the walk there.
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(dir, ec);
    // Parents first, so that taking back removes children first; those made
    // before a failure are noted too.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code exists_ec;
        if (fs::is_directory(*it, exists_ec)) m_notes.push_back({*it, std::nullopt});
    }
    if (ec) return err(failure_prefix + ec.message());
    return {};
}

Result<void> AddJournal::before_write(const fs::path& file) {
    FileNote note;
    note.asked = file;
    note.path = file;
    std::error_code ec;
    // A link is written through to the file it names; that file is the one to keep.
    if (fs::is_symlink(file, ec)) {
        auto target = fs::canonical(file, ec);
        if (!ec) note.path = target;
    }
    auto bytes = read_file_if_exists(note.path);
    if (!bytes) return err(bytes.error());
    note.before = std::move(*bytes);
    if (note.before) {
        if (auto st = stat_of(note.path)) note.before_inode = st->st_ino;
        fs::path link = link_name(note.path);
        // A failed link is no error: undo() then writes the bytes in `before` back instead.
        if (::link(note.path.c_str(), link.c_str()) == 0) note.link = link;
    }
    m_notes.push_back({std::nullopt, std::move(note)});
    return {};
}

void AddJournal::after_write(const fs::path& file) {
    // The search runs newest first, so a file noted twice gets its result stored in the latest
    // note.
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
        if (!it->file) continue;
        FileNote& note = *it->file;
        if (note.asked != file) continue;
        auto st = stat_of(note.path);
        // Written files are replaced whole: a new inode, or a new file.
        if (!st || (note.before_inode && st->st_ino == *note.before_inode)) return;
        auto bytes = read_file_if_exists(note.path);
        if (!bytes || !*bytes) return;
        note.written_inode = st->st_ino;
        note.written = std::move(**bytes);
        return;
    }
}

std::vector<std::string> AddJournal::undo() {
    std::vector<std::string> problems;
    m_done = true;
    for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
        std::error_code ec;
        if (it->made_dir) {
            // Only while empty: what anyone put there since stays.
            if (!fs::remove(*it->made_dir, ec) && ec && ec != std::errc::directory_not_empty &&
                ec != std::errc::file_exists)
                problems.push_back("Failed to remove " + it->made_dir->string() + ": " + ec.message());
            continue;
        }
        FileNote& note = *it->file;
        auto st = stat_of(note.path);
        // The inode alone is not enough, since a program may edit a file in place and keep it; the
        // bytes are compared next.
        bool ours = note.written_inode && st && st->st_ino == *note.written_inode;
        if (ours) {
            auto bytes = read_file_if_exists(note.path);
            ours = bytes && *bytes && **bytes == note.written;
        }
        if (!ours) continue;
        if (!note.before) {
            if (::unlink(note.path.c_str()) != 0 && errno != ENOENT)
                problems.push_back("Failed to remove " + note.path.string() + ": " + std::strerror(errno));
        } else if (note.link && ::rename(note.link->c_str(), note.path.c_str()) == 0) {
            note.link.reset();
        } else if (auto restored = write_file_atomic(note.path, *note.before, st->st_mode & 07777); !restored) {
            problems.push_back(restored.error());
        }
    }
    drop_links();
    m_notes.clear();
    return problems;
}

void AddJournal::keep() {
    // A later undo() still works without links, because the notes hold the earlier bytes in
    // memory.
    drop_links();
    m_kept = true;
}

void AddJournal::drop_links() {
    for (auto& note : m_notes) {
        if (!note.file || !note.file->link) continue;
        ::unlink(note.file->link->c_str());
        note.file->link.reset();
    }
}

}  // namespace corvina::workspace
