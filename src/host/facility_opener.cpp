// Opener facility: an address or a path handed to the system's default
// handler, within the opener's scopes ("Not allowed to open url …",
// "Not allowed to open path …"), and an item revealed in the file manager
// (org.freedesktop.FileManager1 over D-Bus, else its folder is opened).
#include "host/facility_ops.h"

#include <filesystem>

namespace corvina::host {

namespace {

namespace fs = std::filesystem;
using Grant = config::GrantedOperation;

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    // Takes back the reply that launch put on the heap, so it is freed on both the success and the
    // error path.
    std::unique_ptr<FacilityReply> reply(static_cast<FacilityReply*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*reply)(json(nullptr));
    std::string message = error ? error->message : "no handler";
    g_clear_error(&error);
    (*reply)(err("Failed to open: " + message));
}

void launch(const std::string& uri, FacilityReply r) {
    // The launch finishes after this function has returned, so the reply moves to the heap and
    // on_launched becomes its only owner. The answer comes from there.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched, new FacilityReply(std::move(r)));
}

std::string file_uri(const fs::path& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

bool parses_as_uri(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri) g_uri_unref(uri);
    // The object may already be released at this point; the pointer is only compared with null.
    // g_uri_parse accepts absolute URIs only, so a bare "page.html" fails.
    return uri != nullptr;
}

void open_url(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    auto url = need_text(a, "url");
    // Both tests must pass, and they share one error text, so the page does not learn which of
    // them refused the address.
    if (!scope::url_allowed(config::opener_scope(), url) || !parses_as_uri(url)) {
        return r(err("Not allowed to open url " + url));
    }
    launch(url, std::move(r));
}

void open_path(GtkHost& host, const Grant& grant, const json& a, FacilityReply r) {
    auto path = need_text(a, "path");
    // The scope comes from the permission entry that admitted this very call, so the paths allowed
    // depend on the grant and not on the operation alone.
    auto allowed = scope::path_allowed(config::command_scope(grant.command_scope), host.native().bases, path);
    if (!allowed) return r(err("Not allowed to open path " + path));
    launch(file_uri(*allowed), std::move(r));
}

// The state of one reveal request. It passes from callback to callback (session bus, ShowItems,
// fallback) with a single owner at a time, and the last one answers.
struct Reveal {
    fs::path item;
    FacilityReply reply;
};

// Without a file manager service, the item's folder is opened instead.
void reveal_fallback(std::unique_ptr<Reveal> reveal) {
    // For "/home/u/a.txt" this opens "/home/u". The item itself is used only when it has no parent
    // part.
    fs::path folder = reveal->item.parent_path();
    launch(file_uri(folder.empty() ? reveal->item : folder), std::move(reveal->reply));
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    // Null means the D-Bus call failed, for instance because no file manager provides the service
    // or it did not reply in time. That leads to the fallback, not to an error for the page.
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (answer) {
        g_variant_unref(answer);
        return reveal->reply(json(nullptr));
    }
    g_clear_error(&error);
    reveal_fallback(std::move(reveal));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // Without a session bus the file manager cannot be asked, so the folder is opened directly.
    if (!bus) {
        g_clear_error(&error);
        return reveal_fallback(std::move(reveal));
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(reveal->item).c_str());
    // "(ass)" is the list of URIs, here just one, and a startup id, left empty. The call gives up
    // after 5000 ms. release() hands the request to on_show_items, which frees it; keeping
    // ownership here would free it before the reply arrives.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, reveal.release());
    // The pending call holds its own reference to the connection, so this one can be dropped at
    // once.
    g_object_unref(bus);
}

void reveal_item_in_dir(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // `path` wins when both keys are given; otherwise the first entry of `paths` is taken and the
    // rest are ignored.
    std::string path = arg_text(a, "path").value_or("");
    if (path.empty()) {
        auto paths = arg_texts(a, "paths").value_or(std::vector<std::string>{});
        if (!paths.empty()) path = paths.front();
    }
    if (path.empty() || path[0] != '/') return r(err("Path must be absolute: " + path));
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and can be revealed.
    if (!fs::exists(fs::symlink_status(path, ec))) return r(err("Path does not exist: " + path));
    // The path is tidied as text only: "/a/./b/../c" becomes "/a/c" without looking at the disk or
    // following links.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Reveal{fs::path(path).lexically_normal(), std::move(r)});
}

}  // namespace

std::vector<OperationEntry> opener_operations() {
    return {
        {"opener", "open_url", open_url},
        {"opener", "open_path", open_path},
        {"opener", "reveal_item_in_dir", reveal_item_in_dir},
    };
}

}  // namespace corvina::host
