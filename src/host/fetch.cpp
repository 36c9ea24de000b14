/*
 * Runs HTTP requests for the page on one shared libsoup session and keeps them in a table under
 * random ids until they are answered, read out or cancelled. fetch_register enters a request and
 * starts it, on_sent stores its head and body or its failure, and fetch_send hands the head out
 * whichever of the two comes first. The body then leaves in pieces through fetch_read_body and
 * on_read, or as a stream through fetch_serve_body. Callbacks carry the id and look the entry up
 * again, so erasing an entry is how a request is cancelled. The table has no lock.
 */
#include "host/fetch.h"

#include "host/facility_ops.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>

namespace corvina::host {

namespace {

using Grant = config::GrantedOperation;

// Checked by a timer every kSweepSeconds, so an idle body goes roughly 20 to 25 seconds after its
// last activity.
constexpr gint64 kUnreadBodyGraceUs = 20 * G_USEC_PER_SEC;
constexpr guint kSweepSeconds = 5;
constexpr gsize kReadChunk = 64 * 1024;

// One request from registration to its end. It owns a reference to the message, the cancellable
// and the body, and copying is barred because the destructor releases them and answers the
// waiters.
struct PendingFetch {
    std::string method;
    SoupMessage* message = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* body = nullptr;
    std::optional<json> head;
    std::optional<std::string> failure;  // a send that failed before the page asked for its head
    std::vector<FacilityReply> head_waiters;
    // True while one piece is being fetched, not for the whole life of the body.
    bool reading = false;
    bool handed_to_webkit = false;  // the body stream now belongs to WebKit
    gint64 last_activity = g_get_monotonic_time();

    PendingFetch() = default;
    PendingFetch(const PendingFetch&) = delete;
    PendingFetch& operator=(const PendingFetch&) = delete;
    ~PendingFetch() {
        // A stream handed to WebKit must outlive this entry, so the cancellable its request was
        // started with is left alone.
        if (!handed_to_webkit) g_cancellable_cancel(cancellable);
        // Code that wants to give waiters another answer has to move them out before erasing the
        // entry, or they get this error.
        for (auto& w : head_waiters) w(err("Request cancelled"));
        if (body) {
            g_input_stream_close(body, nullptr, nullptr);
            g_object_unref(body);
        }
        g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }
};

using Table = std::unordered_map<std::string, std::shared_ptr<PendingFetch>>;

Table& pending() {
    static Table table;
    return table;
}

SoupSession* session() {
    // Event streams hold a connection each, so allow many per host; no
    // overall timeout, since a stream may stay open for hours.
    static SoupSession* s = soup_session_new_with_options("timeout", 0, "idle-timeout", 60, "max-conns", 512,
                                                          "max-conns-per-host", 128, nullptr);
    return s;
}

// Builds 32 hex digits, each from the low four bits of a fresh draw: a draw ending in binary 1011
// gives 11, which is "b".
std::string new_rid() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id.push_back(hex[rng() & 15]);
    return id;
}

// Returns a shared pointer, so a caller that erases the entry can go on using it until its own
// copy goes out of scope.
std::shared_ptr<PendingFetch> find(const std::string& rid) {
    auto it = pending().find(rid);
    return it == pending().end() ? nullptr : it->second;
}

// Such answers have nothing to read, so the entry can go as soon as the head is delivered instead
// of waiting for a read or the sweep.
bool null_body(unsigned status, const std::string& method) {
    return method == "HEAD" || status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

// Closes bodies the page never started to read (a page that dropped the
// response, or lost it to a reload it did not announce).
gboolean sweep(gpointer) {
    gint64 now = g_get_monotonic_time();
    for (auto it = pending().begin(); it != pending().end();) {
        auto& f = *it->second;
        // A request still waiting for its head has neither body nor failure and is left alone,
        // however long it takes. The pause between two pieces counts as unread time, measured from
        // the end of the last read.
        bool unread = (f.body && !f.reading) || f.failure;
        // Neither case has head waiters left, so erasing here calls no reply that could change the
        // table during the loop.
        if (unread && now - f.last_activity > kUnreadBodyGraceUs) it = pending().erase(it);
        else ++it;
    }
    return G_SOURCE_CONTINUE;
}

void ensure_sweep() {
    static bool started = false;
    if (!started) g_timeout_add_seconds(kSweepSeconds, sweep, nullptr);
    started = true;
}

json head_of(PendingFetch& f) {
    unsigned status = soup_message_get_status(f.message);
    const char* reason = soup_message_get_reason_phrase(f.message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(f.message);
    bool decoded = soup_message_headers_get_one(headers, "Content-Encoding") != nullptr;
    // A list of pairs rather than an object, so that a header sent several times, such as
    // Set-Cookie, keeps all its values.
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
    // libsoup updates the message's address when it follows a redirect, so this may differ from
    // the address asked for.
    char* final_url = g_uri_to_string(soup_message_get_uri(f.message));
    json head{{"status", status}, {"statusText", reason ? reason : ""}, {"headers", list}, {"url", final_url}};
    g_free(final_url);
    return head;
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> rid(static_cast<std::string*>(data));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    // The entry may have been erased while the send was under way, which is why the callback was
    // given an id and not a pointer.
    auto f = find(*rid);
    if (!f) {  // cancelled meanwhile
        if (stream) g_object_unref(stream);
        g_clear_error(&error);
        return;
    }
    if (!stream) {
        std::string message = error ? error->message : "request failed";
        g_clear_error(&error);
        // Taken out before the erase below, so the waiters hear the real reason and not the
        // destructor's "Request cancelled".
        auto waiters = std::exchange(f->head_waiters, {});
        // A refused connection fails at once, often before the page asks for
        // the head: keep the reason until it does.
        if (waiters.empty()) {
            f->failure = message;
            f->last_activity = g_get_monotonic_time();
            return;
        }
        pending().erase(*rid);
        for (auto& w : waiters) w(err(message));
        return;
    }
    f->body = stream;
    f->head = head_of(*f);
    f->last_activity = g_get_monotonic_time();
    auto waiters = std::exchange(f->head_waiters, {});
    // A response without a body is finished once its head is handed over; a
    // head that arrives before the page asks for it waits in fetch_send.
    if (!waiters.empty() && null_body(soup_message_get_status(f->message), f->method)) pending().erase(*rid);
    // The local shared pointer keeps the head readable even if the entry was erased just above.
    for (auto& w : waiters) w(*f->head);
}

// Accepts visible ASCII without separators: "X-Id" passes, while "X Id" fails on the space (32)
// and an empty name fails outright. The range test comes first because strchr would also match a
// zero byte.
bool valid_token(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c > 32 && c < 127 && !std::strchr("\"(),/:;<=>?@[\\]{}", c);
    });
}

// A line break would end the header early and start another, and a zero byte would cut the value
// short when it is passed as a C string.
bool valid_header_value(const std::string& s) { return s.find_first_of("\r\n", 0) == std::string::npos && s.find('\0') == std::string::npos; }

// Pairs that are malformed or not permitted are skipped without an error; the rest are still sent.
// Appending keeps repeated names as separate headers.
void add_headers(SoupMessage* message, const json& args) {
    auto it = args.find("headers");
    if (it == args.end() || !it->is_array()) return;
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (auto& pair : *it) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
        auto name = pair[0].get<std::string>();
        auto value = pair[1].get<std::string>();
        if (!valid_token(name) || !valid_header_value(value)) continue;
        // libsoup frames the message itself.
        if (g_ascii_strcasecmp(name.c_str(), "host") == 0 || g_ascii_strcasecmp(name.c_str(), "content-length") == 0 ||
            g_ascii_strcasecmp(name.c_str(), "connection") == 0 || g_ascii_strcasecmp(name.c_str(), "transfer-encoding") == 0) {
            continue;
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
}

bool http_address(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // Worked out before the unref, since scheme and host point into the parsed address.
    bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host &&
              *host;
    g_uri_unref(uri);
    return ok;
}

// ---------------------------------------------------------------- operations

void fetch_register(GtkHost&, const Grant& grant, const json& a, FacilityReply r) {
    auto url = need_text(a, "url");
    // Both tests must hold: the scope granted to the command has to allow the address, and it has
    // to be http or https with a host.
    if (!scope::url_allowed(config::command_scope(grant.command_scope), url) || !http_address(url)) {
        return r(err("url not allowed on the configured scope: " + url));
    }
    std::string method = arg_text(a, "method").value_or("GET");
    if (!valid_token(method)) return r(err("Invalid HTTP method: " + method));
    SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
    if (!message) return r(err("url not allowed on the configured scope: " + url));
    add_headers(message, a);
    if (auto body = arg_text(a, "body")) {
        gsize length = 0;
        guchar* bytes = g_base64_decode(body->c_str(), &length);
        GBytes* gbytes = g_bytes_new_take(bytes, length);
        // No content type is given, so a Content-Type from the page's own headers stays as it is.
        soup_message_set_request_body_from_bytes(message, nullptr, gbytes);
        g_bytes_unref(gbytes);
    }
    auto f = std::make_shared<PendingFetch>();
    f->method = method;
    f->message = message;
    std::string rid = new_rid();
    // Entered before the send starts, because on_sent finds the request only through the table.
    pending()[rid] = f;
    ensure_sweep();
    soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, f->cancellable, on_sent, new std::string(rid));
    r(json{{"rid", rid}});
}

void fetch_send(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    auto f = find(need_text(a, "rid"));
    if (!f) return r(err("fetch: unknown or finished request"));
    if (f->failure) {
        // A stored failure is told once; the entry then goes, and asking again gives the unknown
        // request error.
        std::string message = *f->failure;
        pending().erase(need_text(a, "rid"));
        return r(err(message));
    }
    if (f->head) {
        json head = *f->head;
        if (null_body(soup_message_get_status(f->message), f->method)) pending().erase(need_text(a, "rid"));
        return r(head);
    }
    // The head is not here yet: on_sent answers this, or the destructor does if the request is
    // cancelled first.
    f->head_waiters.push_back(std::move(r));
}

struct BodyRead {
    std::string rid;
    FacilityReply reply;
};

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    auto f = find(read->rid);
    if (!f) {
        if (bytes) g_bytes_unref(bytes);
        g_clear_error(&error);
        // The reply travels with the read and not in the entry, so it has to be answered here even
        // when the entry is gone.
        return read->reply(err("Request cancelled"));
    }
    f->reading = false;
    f->last_activity = g_get_monotonic_time();
    if (!bytes) {
        std::string message = error ? error->message : "read failed";
        g_clear_error(&error);
        pending().erase(read->rid);
        return read->reply(err(message));
    }
    gsize size = 0;
    auto* data_ptr = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
    // Zero bytes mean the end of the stream. The page gets null, and a further read is refused as
    // finished.
    if (size == 0) {
        pending().erase(read->rid);
        read->reply(json(nullptr));
    } else {
        // Each piece is encoded by itself and may be shorter than kReadChunk, so pieces must be
        // decoded one by one. A full 65536 bytes become 87384 characters, padding included.
        gchar* text = g_base64_encode(data_ptr, size);
        read->reply(json(text));
        g_free(text);
    }
    g_bytes_unref(bytes);
}

void fetch_read_body(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    auto rid = need_text(a, "rid");
    auto f = find(rid);
    // The body is also missing until the head has arrived, so a read before that gets the same
    // error.
    if (!f || !f->body) return r(err("fetch: unknown or finished request"));
    if (f->reading) return r(err("fetch: the body is already being read"));
    // A GInputStream takes one operation at a time. The flag turns away a second read, and also
    // keeps the sweep and fetch_serve_body off the stream until on_read clears it.
    f->reading = true;
    g_input_stream_read_bytes_async(f->body, kReadChunk, G_PRIORITY_DEFAULT, f->cancellable, on_read,
                                    new BodyRead{rid, std::move(r)});
}

void fetch_cancel(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // An unknown or missing id is no error, so cancelling a finished request is harmless.
    if (auto rid = arg_text(a, "rid")) pending().erase(*rid);
    r(json(nullptr));
}

}  // namespace

std::vector<OperationEntry> http_operations() {
    return {
        {"http", "fetch", fetch_register},     {"http", "fetch_send", fetch_send},
        {"http", "fetch_read_body", fetch_read_body}, {"http", "fetch_cancel", fetch_cancel},
        {"http", "fetch_cancel_body", fetch_cancel},
    };
}

void fetch_cancel_all() { pending().clear(); }

void fetch_serve_body(WebKitURISchemeRequest* request, const std::string& rid) {
    auto f = find(rid);
    if (!f || !f->body || f->reading) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "fetch: unknown or finished request");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // From here WebKit owns the stream: an abort in the page drops it, which
    // closes the connection.
    f->handed_to_webkit = true;
    // The id works for one stream only; a second request for it is answered as not found.
    pending().erase(rid);
    // Emptying the field keeps the destructor from closing the stream when the local pointer goes.
    GInputStream* body = std::exchange(f->body, nullptr);
    // The length is passed as -1, meaning unknown. The server's own status and headers are not
    // repeated here; the page has them from fetch_send.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, -1);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", config::kAppOrigin);
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

}  // namespace corvina::host
