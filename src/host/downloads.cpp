// Downloads of the page (a link with a download name, a response sent as an
// attachment). WebKit would write them straight into the Downloads folder
// without a word; here every download waits for the native save dialog,
// which proposes the suggested name in the user's Downloads folder:
//  - the chosen path is where the file is written; a file already there is
//    replaced only when it was the dialog that confirmed replacing it;
//  - a cancelled dialog cancels the download before anything is written;
//  - when the download has ended, the page gets one event,
//    corvina://download-finished {url, filename, status, path, message}:
//    status "saved" (path = where the file is), "cancelled" or "failed"
//    (message = why). `url` is the address the download read, so the page can
//    tell its own downloads apart (null for a data: address, which would
//    only send the whole file back).
// Main thread only, like everything of the window.
#include "host/gtk_host_native.h"
#include "lib/app.h"

#include <filesystem>
#include <iostream>

namespace corvina::host {

namespace {

namespace fs = std::filesystem;

struct PageDownload {
    GtkHost::Native* native = nullptr;
    std::string url;
    std::string filename;  // the name WebKit suggested
    bool cancelled = false;  // by the user, in the dialog
    std::string failure;
};

PageDownload& state_of(WebKitDownload* download) {
    return *static_cast<PageDownload*>(g_object_get_data(G_OBJECT(download), "corvina-download"));
}

// The user's Downloads folder, else the home folder when it does not exist.
fs::path downloads_folder(const GtkHost::Native& native) {
    std::error_code ec;
    if (auto it = native.bases.find("$DOWNLOAD"); it != native.bases.end() && fs::is_directory(it->second, ec)) {
        return it->second;
    }
    fs::path home = g_get_home_dir();
    if (fs::is_directory(home / "Downloads", ec)) return home / "Downloads";
    return home;
}

// Only a plain name is proposed: never a folder part the response made up.
std::string proposed_name(const char* suggested) {
    std::string name = fs::path(suggested ? suggested : "").filename().string();
    return name.empty() || name == "." || name == ".." ? "download" : name;
}

std::string path_of(const char* destination) {
    if (!destination) return {};
    char* path = g_filename_from_uri(destination, nullptr, nullptr);
    std::string out = path ? path : destination;
    g_free(path);
    return out;
}

struct Asking {
    WebKitDownload* download;  // a reference held while the dialog is open
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    WebKitDownload* download = asking->download;
    char* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (chosen) {
        // The dialog asked before it accepted a file that is already there.
        // One that appears after the answer is not replaced where WebKit
        // honours this (its network downloads; a blob is written over).
        std::error_code ec;
        webkit_download_set_allow_overwrite(download, fs::exists(fs::symlink_status(chosen, ec)) ? TRUE : FALSE);
        char* uri = g_filename_to_uri(chosen, nullptr, nullptr);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        g_free(chosen);
    } else {
        state_of(download).cancelled = true;
        webkit_download_cancel(download);
    }
    g_object_unref(download);
    g_object_unref(dialog);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto& state = state_of(download);
    state.filename = proposed_name(suggested);
    GtkHost::Native& native = *state.native;
    if (native.exiting || !native.window) {
        state.cancelled = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("保存文件", GTK_WINDOW(native.window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, downloads_folder(native).c_str());
    gtk_file_chooser_set_current_name(chooser, state.filename.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response),
                     new Asking{static_cast<WebKitDownload*>(g_object_ref(download))});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;  // the destination follows from the dialog's answer
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto& state = *static_cast<PageDownload*>(data);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        state.cancelled = true;
        return;
    }
    state.failure = error && error->message && *error->message ? error->message : "download failed";
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& state = *static_cast<PageDownload*>(data);
    json event = {{"url", state.url.rfind("data:", 0) == 0 ? json(nullptr) : json(state.url)},
                  {"filename", state.filename},
                  {"status", "saved"},
                  {"path", nullptr},
                  {"message", nullptr}};
    if (!state.failure.empty()) {
        event["status"] = "failed";
        event["message"] = state.failure;
    } else if (state.cancelled) {
        event["status"] = "cancelled";
    } else {
        event["path"] = path_of(webkit_download_get_destination(download));
    }
    std::cerr << "[host] download " << event["status"].get<std::string>() << ": " << state.filename << std::endl;
    (void)emit_json_event(*state.native->self, kDownloadFinishedEvent, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* state = new PageDownload();
    state->native = static_cast<GtkHost::Native*>(data);
    if (WebKitURIRequest* request = webkit_download_get_request(download)) {
        state->url = webkit_uri_request_get_uri(request);
    }
    g_object_set_data_full(G_OBJECT(download), "corvina-download", state,
                           [](gpointer p) { delete static_cast<PageDownload*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void connect_downloads(GtkHost::Native& native) {
    g_signal_connect(native.context, "download-started", G_CALLBACK(on_download_started), &native);
}

}  // namespace corvina::host
