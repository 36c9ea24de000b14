// Dialog facility: the native open dialog (files or folders, one or many,
// filters, a default path) and the native save dialog. Each answers null
// when cancelled, else the chosen path (a list when several may be chosen).
// The message, ask and confirm dialogs are not granted to the page; the
// page's own alert/confirm/prompt boxes are suppressed by the web view.
#include "host/facility_ops.h"

#include <algorithm>
#include <filesystem>

namespace corvina::host {

namespace {

namespace fs = std::filesystem;
using Grant = config::GrantedOperation;

struct PendingDialog {
    GtkFileChooserNative* dialog = nullptr;
    FacilityReply reply;
    bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const json& args) {
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return;
    for (auto& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, opt_string(f, "name").value_or("").c_str());
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
            for (auto& e : *ext) {
                if (!e.is_string()) continue;
                auto text = e.get<std::string>();
                gtk_file_filter_add_pattern(filter, text == "*" ? "*" : ("*." + text).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// A folder opens the dialog there; a file path selects it (open) or
// proposes its name (save).
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
    if (path.empty()) return;
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return;
    }
    if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    else if (fs::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
}

// Several paths come back sorted: the dialogs do not agree on an order.
json chosen(GtkFileChooser* chooser, bool multiple) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    std::vector<std::string> paths;
    for (GSList* it = files; it; it = it->next) {
        paths.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
    }
    g_slist_free(files);
    if (paths.empty()) return json(nullptr);
    std::sort(paths.begin(), paths.end());
    return multiple ? json(paths) : json(paths.front());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    json answer = response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog), pending->multiple) : json(nullptr);
    pending->reply(answer);
    g_object_unref(dialog);
}

void show(GtkHost& host, GtkFileChooserAction action, const json& a, bool multiple, FacilityReply r) {
    auto title = arg_text(a, "title");
    bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkWindow* parent = host.native().window ? GTK_WINDOW(host.native().window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title ? title->c_str() : (save ? "Save File" : "Open"), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_create_folders(chooser, arg_flag(a, "canCreateDirectories").value_or(true));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, a);
    apply_default_path(chooser, arg_text(a, "defaultPath").value_or(""), save);
    auto* pending = new PendingDialog{dialog, std::move(r), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void dialog_open(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    bool directory = arg_flag(a, "directory").value_or(false);
    bool multiple = arg_flag(a, "multiple").value_or(false);
    show(host, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, a, multiple,
         std::move(r));
}

void dialog_save(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    show(host, GTK_FILE_CHOOSER_ACTION_SAVE, a, false, std::move(r));
}

}  // namespace

std::vector<OperationEntry> dialog_operations() {
    return {
        {"dialog", "open", dialog_open},
        {"dialog", "save", dialog_save},
    };
}

}  // namespace corvina::host
