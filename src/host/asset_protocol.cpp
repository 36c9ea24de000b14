// The two custom schemes of the web view. corvina-app://localhost is the
// application's origin: the embedded web interface (with its content
// security policy) and the fetch facility's body streams.
// corvina-asset://localhost/{encoded path} is the local-file protocol: a
// file is served only when its canonical path lies within the allowed
// folders, so ".." or a symlink cannot step outside them.
#include "engine/start.h"
#include "host/fetch.h"
#include "host/gtk_host_native.h"
#include "lib/app_config.h"
#include "lib/assets.h"

#include <gio/gio.h>

#include <filesystem>

namespace corvina::host {

namespace fs = std::filesystem;

namespace {

const std::string kOriginPrefix = std::string(config::kAppOrigin) + "/";
const std::string kFetchPrefix = "/__corvina/fetch/";

// Built with the literal variant, so a "%" in a path or a library's error text is not read as a
// format directive.
void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A size of -1 means the length is unknown. The response takes its own reference to the stream, so
// the caller still releases the one it holds; `headers`, when given, pass into the response's
// ownership and must not be freed afterwards.
void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& mime,
                 SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

bool is_app_uri(const char* uri) { return uri && starts_with(uri, kOriginPrefix); }

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        return finish_error(request, G_IO_ERROR_NOT_FOUND, "Unknown host");
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    // Tested before the embedded files, so this prefix is reserved: "/__corvina/fetch/7" hands "7"
    // to the fetch facility and is never looked up as an asset.
    if (starts_with(path, kFetchPrefix)) return fetch_serve_body(request, path.substr(kFetchPrefix.size()));

    const Asset* asset = embedded_assets().resolve(path);
    if (!asset) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
    // The build is stored compressed; each request gets the file's own bytes.
    auto decoded = decode_asset(*asset);
    if (!decoded) return finish_error(request, G_IO_ERROR_FAILED, decoded.error());
    // The stream is read after this function has returned, so the text moves to the heap. The
    // GBytes points into it without copying and deletes it when its last reference goes, which is
    // the stream's once ours is dropped below.
    auto* owned = new std::string(std::move(*decoded));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    std::string mime(asset->mime);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    // Module scripts are fetched in CORS mode even from the page's own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", config::kAppOrigin);
    // A prefix test, so a type with a charset parameter counts as well. The policy is put together
    // for each HTML response from the engine origins known at that moment, and "no-cache" makes
    // the web view revalidate a stored page before using it again.
    if (starts_with(mime, "text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy", config::content_security_policy(engine::direct_engine_origins()).c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
    }
    finish_with(request, stream, size, mime, headers);
    g_object_unref(stream);
}

void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto& native = *static_cast<GtkHost::Native*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    if (!raw_path || raw_path[0] != '/') return finish_error(request, G_IO_ERROR_INVALID_ARGUMENT, "Invalid asset path");
    // Drops the separator slash, then decodes: "/%2Fhome%2Fa%20b.png" becomes "/home/a b.png". The
    // result is null for a malformed escape or an encoded NUL.
    char* decoded = g_uri_unescape_string(raw_path + 1, nullptr);
    if (!decoded) return finish_error(request, G_IO_ERROR_INVALID_ARGUMENT, "Invalid asset path");
    std::string path(decoded);
    g_free(decoded);
    // From here on the path returned by the check is opened, measured and typed, not the requested
    // one, so what was judged is what is read.
    auto allowed = scope::path_allowed({config::asset_protocol_scope(), {}}, native.bases, path);
    if (!allowed) {
        return finish_error(request, G_IO_ERROR_PERMISSION_DENIED,
                            "asset protocol not configured to allow the path: " + path);
    }
    GFile* file = g_file_new_for_path(allowed->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!stream) {
        std::string message = error ? error->message : "Failed to read file";
        g_clear_error(&error);
        return finish_error(request, G_IO_ERROR_NOT_FOUND, message);
    }
    std::error_code ec;
    // The error code form does not throw; when the size cannot be read, the file is still served,
    // with its length unknown.
    auto size = fs::file_size(*allowed, ec);
    finish_with(request, G_INPUT_STREAM(stream), ec ? -1 : static_cast<gint64>(size),
                std::string(mime_for_path(allowed->string())), nullptr);
    g_object_unref(stream);
}

}  // namespace corvina::host
