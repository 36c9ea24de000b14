// The local-file protocol: serves a file to the page only when its canonical
// path lies within one of the allowed base folders, so ".." or a symlink
// cannot step outside them.
#include "host/gtk_host_native.h"
#include "host/scopes.h"
#include "lib/assets.h"

#include <gio/gio.h>

#include <filesystem>

namespace corvina::host {

namespace fs = std::filesystem;

void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
    auto fail = [request](const std::string& message) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    if (!raw_path || raw_path[0] != '/') return fail("Invalid asset path");
    char* decoded = g_uri_unescape_string(raw_path + 1, nullptr);
    if (!decoded) return fail("Invalid asset path");
    std::string path(decoded);
    g_free(decoded);
    auto canonical = canonical_in_scope(path, asset_scope_roots(), true);
    if (!canonical) return fail("asset protocol not configured to allow the path: " + path);
    GFile* file = g_file_new_for_path(canonical->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!stream) {
        std::string message = error ? error->message : "Failed to read file";
        g_clear_error(&error);
        return fail(message);
    }
    std::error_code ec;
    auto size = fs::file_size(*canonical, ec);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), ec ? -1 : (gint64)size);
    std::string mime(mime_for_path(canonical->string()));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace corvina::host
