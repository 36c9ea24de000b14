// Where the window keeps its storage (local storage, the sign-in included):
// webview/ in the application's data folder, its cache in webview/cache.
//
// WebKit cannot open its storage databases on a full disk, and a store it
// could not open counts as empty when it is closed, which deletes its file:
// a start on a full disk would sign the user out for good. So when the data
// folder's disk is full at start, the window runs on a copy of webview/
// (without its cache) in the user's runtime folder, removed at exit; the
// stored files stay untouched, and changes made in the window are not kept
// until a start with room again. Should the copy fail too, the window's
// storage lives in memory only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace corvina::host {

struct WindowStorage {
    WebKitWebsiteDataManager* manager = nullptr;  // owned by the caller
    std::optional<std::filesystem::path> copy;    // to remove at exit
};

WindowStorage open_window_storage(const std::optional<std::filesystem::path>& data_dir);
void remove_window_storage_copy(const WindowStorage& storage);

}  // namespace corvina::host
