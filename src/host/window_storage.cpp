/*
 * Picks the folder the window's storage runs on and builds the WebKit data manager for it.
 * open_window_storage measures the data folder's disk and falls back in steps: the stored folder,
 * a copy made by copy_storage, then memory. The `copy` path in the result is what
 * remove_window_storage_copy later deletes, so the caller must keep the result until exit.
 */
#include "host/window_storage.h"

#include "util/disk_space.h"

#include <glib.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace corvina::host {

namespace {

namespace fs = std::filesystem;

// The cache is placed inside `base` under the name that copy_storage skips; the two must stay the
// same. The closing nullptr ends the property list.
WebKitWebsiteDataManager* manager_at(const fs::path& base) {
    return webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           (base / "cache").c_str(), nullptr);
}

// A private folder in the runtime folder holding webview/ but its cache.
std::optional<fs::path> copy_storage(const fs::path& stored) {
    fs::path parent = g_get_user_runtime_dir();
    auto room = measure_disk_space(parent);
    // A disk that cannot be measured counts as having no room here, whereas open_window_storage
    // uses the stored folder in that case.
    if (!room || room->full) {
        std::cerr << "[host] No room for a copy of the window's storage in " << parent.string() << std::endl;
        return std::nullopt;
    }
    // mkdtemp writes the chosen name over the X's in this string, so afterwards `pattern` is the
    // real path. The folder is created with mode 0700.
    std::string pattern = (parent / "corvina-webview-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "[host] Could not make a folder in " << parent.string() << std::endl;
        return std::nullopt;
    }
    fs::path copy = pattern;
    std::error_code ec;
    // Without a stored folder `ec` stays clear, and the new empty folder is returned as the copy.
    if (fs::exists(stored, ec)) {
        for (const auto& entry : fs::directory_iterator(stored, ec)) {
            if (entry.path().filename() == "cache") continue;
            fs::copy(entry.path(), copy / entry.path().filename(),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            // Stops at the first failure, because the next successful copy would clear `ec` and
            // hide it.
            if (ec) break;
        }
    }
    if (ec) {
        // The message is printed first, since remove_all reuses `ec`. A partial copy is not handed
        // out.
        std::cerr << "[host] Could not copy the window's storage: " << ec.message() << std::endl;
        fs::remove_all(copy, ec);
        return std::nullopt;
    }
    return copy;
}

}  // namespace

WindowStorage open_window_storage(const std::optional<fs::path>& data_dir) {
    if (!data_dir) return {webkit_website_data_manager_new(nullptr), std::nullopt};
    fs::path stored = *data_dir / "webview";
    auto space = measure_disk_space(*data_dir);
    if (!space || !space->full) return {manager_at(stored), std::nullopt};
    std::cerr << "[host] The disk of " << data_dir->string() << " is full (" << space->available_bytes
              << " bytes left); the window runs on a copy of its storage" << std::endl;
    if (auto copy = copy_storage(stored)) return {manager_at(*copy), copy};
    return {webkit_website_data_manager_new_ephemeral(), std::nullopt};
}

void remove_window_storage_copy(const WindowStorage& storage) {
    // Set only when the window ran on a copy, so the stored folder is not deleted here.
    if (!storage.copy) return;
    std::error_code ec;
    fs::remove_all(*storage.copy, ec);
}

}  // namespace corvina::host
