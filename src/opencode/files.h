// File operations shared by OpenCode's project files. Paths the caller built
// itself are tested through links (a linked skill folder is a folder); entries
// found by listing a folder are taken for what they are, so a link is never
// mistaken for the folder it points at. Nothing here writes through a link
// or follows one while removing.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>

namespace corvina::opencode {

// The path as text; characters that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Something is there, a link (even a dangling one) included.
bool entry_exists(const std::filesystem::path& p);
// Something is there, links followed (a dangling link is nothing).
bool something_at(const std::filesystem::path& p);
// A folder, or a link to one.
bool is_folder(const std::filesystem::path& p);
// A regular file, or a link to one.
bool is_plain_file(const std::filesystem::path& p);
// A folder that is not a link.
bool is_real_folder(const std::filesystem::directory_entry& e);

// Replaces the whole file atomically, keeping the mode of the file it
// replaces (0644 for a new one). A symbolic link at the path is refused and
// left as it is. Errors: "Failed to write {path}: {cause}".
Result<void> write_text_file(const std::filesystem::path& path, const std::string& content);

// Removes what is at the path: a folder with all it holds, anything else as
// a file. A link is removed as the link, never what it points at, and no link
// below the folder is followed. Nothing there is no error. The error text is
// the system's cause alone.
Result<void> remove_entry(const std::filesystem::path& path);

// A folder argument, trimmed: "{key} is required" when blank and "{key} must
// be an absolute path" when relative, so nothing is ever made relative to the
// core's working folder.
Result<std::string> folder_arg(const std::string& raw, const char* key = "projectDir");

// The system's cause of a failure ("Permission denied").
std::string cause_text(const std::error_code& ec);

}  // namespace corvina::opencode
