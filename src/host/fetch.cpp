#include "host/fetch.h"

#include "host/main_thread.h"

#include <glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

namespace corvina::host {

namespace {

using Reply = std::function<void(Result<json>)>;

struct PendingFetch {
    std::string url;
    std::string method;
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GInputStream* body = nullptr;
    std::optional<json> head;
    std::optional<std::string> error;
    std::vector<Reply> head_waiters;

    ~PendingFetch() {
        if (body) {
            g_input_stream_close(body, nullptr, nullptr);
            g_object_unref(body);
        }
        if (cancellable) g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }
};

// Main thread only.
std::unordered_map<std::string, std::shared_ptr<PendingFetch>>& pending() {
    static std::unordered_map<std::string, std::shared_ptr<PendingFetch>> map;
    return map;
}

SoupSession* session() {
    // Event streams hold a connection each, so allow many per host; no
    // overall timeout, since a stream may stay open for hours.
    static SoupSession* s = soup_session_new_with_options("timeout", 0, "idle-timeout", 60, "max-conns", 512,
                                                          "max-conns-per-host", 128, nullptr);
    return s;
}

std::string new_rid() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id.push_back(hex[rng() & 15]);
    return id;
}

bool null_body(unsigned status, const std::string& method) {
    return method == "HEAD" || status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

void settle_head(const std::string& rid, const std::shared_ptr<PendingFetch>& f) {
    auto waiters = std::move(f->head_waiters);
    for (auto& w : waiters) {
        if (f->error) w(err(*f->error));
        else w(*f->head);
    }
    if (f->error) pending().erase(rid);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> rid(static_cast<std::string*>(data));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    auto it = pending().find(*rid);
    if (it == pending().end()) {  // cancelled meanwhile
        if (stream) g_object_unref(stream);
        if (error) g_error_free(error);
        return;
    }
    auto f = it->second;
    if (!stream) {
        f->error = std::string(error ? error->message : "request failed");
        if (error) g_error_free(error);
        settle_head(*rid, f);
        return;
    }
    f->body = stream;
    unsigned status = soup_message_get_status(f->message);
    const char* reason = soup_message_get_reason_phrase(f->message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(f->message);
    bool decoded = soup_message_headers_get_one(headers, "Content-Encoding") != nullptr;
    json list = json::array();
    SoupMessageHeadersIter iter;
    const char *name, *value;
    soup_message_headers_iter_init(&iter, headers);
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        // The body reaches the page already decoded.
        if (decoded && (g_ascii_strcasecmp(name, "Content-Encoding") == 0 ||
                        g_ascii_strcasecmp(name, "Content-Length") == 0)) {
            continue;
        }
        list.push_back(json::array({name, value}));
    }
    GUri* uri = soup_message_get_uri(f->message);
    char* final_url = g_uri_to_string(uri);
    f->head = json{{"status", status}, {"statusText", reason ? reason : ""}, {"headers", list}, {"url", final_url}};
    g_free(final_url);
    settle_head(*rid, f);
    if (null_body(status, f->method)) pending().erase(*rid);
}

std::optional<std::string> rid_of(const json& args) {
    if (!args.is_object()) return std::nullopt;
    auto v = opt_string(args, "rid");
    return v;
}

}  // namespace

bool http_url_in_scope(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host &&
              *host;
    g_uri_unref(uri);
    return ok;
}

void fetch_register(const json& args, Reply reply) {
    auto url = opt_string(args, "url");
    if (!url) return reply(err("fetch: url is required"));
    if (!http_url_in_scope(*url)) return reply(err("url not allowed on the configured scope: " + *url));
    std::string method = opt_string(args, "method").value_or("GET");
    SoupMessage* message = soup_message_new(method.c_str(), url->c_str());
    if (!message) return reply(err("url not allowed on the configured scope: " + *url));

    SoupMessageHeaders* request_headers = soup_message_get_request_headers(message);
    if (auto it = args.find("headers"); it != args.end() && it->is_array()) {
        for (auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
            auto name = pair[0].get<std::string>();
            if (g_ascii_strcasecmp(name.c_str(), "host") == 0 || g_ascii_strcasecmp(name.c_str(), "content-length") == 0 ||
                g_ascii_strcasecmp(name.c_str(), "connection") == 0) {
                continue;
            }
            soup_message_headers_append(request_headers, name.c_str(), pair[1].get<std::string>().c_str());
        }
    }
    if (auto body = opt_string(args, "body")) {
        gsize length = 0;
        guchar* bytes = g_base64_decode(body->c_str(), &length);
        GBytes* gbytes = g_bytes_new_take(bytes, length);
        soup_message_set_request_body_from_bytes(message, nullptr, gbytes);
        g_bytes_unref(gbytes);
    }

    auto f = std::make_shared<PendingFetch>();
    f->url = *url;
    f->method = method;
    f->message = message;
    f->cancellable = g_cancellable_new();
    std::string rid = new_rid();
    pending()[rid] = f;
    soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, f->cancellable, on_sent, new std::string(rid));
    reply(json{{"rid", rid}});
}

void fetch_send(const json& args, Reply reply) {
    auto rid = rid_of(args);
    auto it = rid ? pending().find(*rid) : pending().end();
    if (it == pending().end()) return reply(err("fetch: unknown or finished request"));
    auto f = it->second;
    if (f->head) return reply(*f->head);
    f->head_waiters.push_back(std::move(reply));
}

void fetch_cancel(const json& args, Reply reply) {
    if (auto rid = rid_of(args)) {
        auto it = pending().find(*rid);
        if (it != pending().end()) {
            auto f = it->second;
            pending().erase(it);
            g_cancellable_cancel(f->cancellable);
            f->error = "Request cancelled";
            for (auto& w : std::exchange(f->head_waiters, {})) w(err("Request cancelled"));
        }
    }
    reply(json(nullptr));
}

void fetch_serve_body(WebKitURISchemeRequest* request, const std::string& rid) {
    auto it = pending().find(rid);
    if (it == pending().end() || !it->second->body) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "fetch: unknown or finished request");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto f = it->second;
    pending().erase(it);
    GInputStream* body = std::exchange(f->body, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, -1);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "corvina-app://localhost");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

}  // namespace corvina::host
