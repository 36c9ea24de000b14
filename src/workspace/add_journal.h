// What adding a local workspace made in its folder, so that an add that fails
// or is refused at any step (a full disk, a list that cannot be written), or
// is taken back later, leaves the folder as it was.
//
// Folders are noted when the add made them and removed only while empty. A
// file is noted before it is written, with its earlier bytes; taking it back
// gives a rewritten file those bytes again and removes a new one, but only
// while it still is the file the add wrote (same inode, same bytes): what
// anyone changed since is left alone. While the add runs, a file it rewrites is also kept
// under a hard link beside it, so that taking it back needs no room on the
// disk; the links go when the add ends either way.
#pragma once

#include "util/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::workspace {

class AddJournal {
public:
    AddJournal() = default;
    AddJournal(AddJournal&& other) noexcept;
    AddJournal& operator=(AddJournal&& other) noexcept;
    AddJournal(const AddJournal&) = delete;
    AddJournal& operator=(const AddJournal&) = delete;
    // Takes back what was noted, unless kept.
    ~AddJournal();

    // Creates the folder with its missing parents, noting each one made.
    Result<void> make_dirs(const std::filesystem::path& dir, const std::string& failure_prefix);
    // Before `file` may be written: its present bytes (none when absent).
    Result<void> before_write(const std::filesystem::path& file);
    // After that step: notes the file as written when it was.
    void after_write(const std::filesystem::path& file);

    // Takes back everything noted, newest first; gives what could not be.
    std::vector<std::string> undo();
    // The add stands: the links go, the notes stay for a later undo().
    void keep();
    bool kept() const { return m_kept; }

private:
    struct FileNote {
        std::filesystem::path asked;  // the name the add writes
        std::filesystem::path path;   // the file it names
        std::optional<std::string> before;  // the earlier bytes; none when it was absent
        std::optional<std::filesystem::path> link;  // the earlier file, kept under this name
        std::optional<ino_t> before_inode;
        std::optional<ino_t> written_inode;  // set once the add wrote it
        std::string written;                 // what it wrote
    };
    struct Note {
        std::optional<std::filesystem::path> made_dir;
        std::optional<FileNote> file;
    };
    void drop_links();
    std::vector<Note> m_notes;
    bool m_kept = false;
    bool m_done = false;
};

}  // namespace corvina::workspace
