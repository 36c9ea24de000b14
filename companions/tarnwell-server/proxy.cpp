/*
 * Passes requests on to OpenCode in two ways: streamed back to the client as the answer arrives,
 * or as one complete answer for the server's own calls. For streaming, a worker thread reads from
 * upstream into a shared, bounded queue, and the HTTP server's content provider empties it towards
 * the client. The request thread waits for the upstream headers before it chooses between an error
 * and a stream. Whoever finishes with the stream cancels it first and joins the worker afterwards.
 * Both ways replace the client's credentials with the configured ones.
 */
#include "tarnwell-server/proxy.h"

#include "common/http.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwell {

namespace {

// Headers that describe one connection and never travel across a proxy,
// plus the credentials that belong to one side only.
bool dropped_header(const std::string& name) {
    std::string n = name;
    // Header names are case-insensitive, so the comparison is made in lower case. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // content-length is on the list because the body is framed anew on both sides: the client
    // library sets the length of the request, and the answer goes out chunked.
    static const char* const names[] = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",
                                        "trailer", "upgrade", "content-length", "host", "authorization",
                                        "x-tarnwell-host-token", "proxy-authorization", "cookie", "origin"};
    for (const char* d : names)
        if (n == d) return true;
    return n.rfind("access-control-", 0) == 0;
}

// Plain ASCII folders travel as they are; others percent-encoded, as the
// web interface sends them.
std::string directory_header_value(const std::string& directory) {
    // A single non-ASCII byte has the whole path encoded, not just that character.
    for (unsigned char c : directory)
        if (c >= 0x80) return companion::percent_encode(directory);
    return directory;
}

httplib::Headers upstream_headers(const Services& s, const httplib::Request& req, const std::string& directory) {
    httplib::Headers out;
    // The four upper-case names are not sent by the client: cpp-httplib adds them to a received
    // request to describe the connection.
    for (const auto& [name, value] : req.headers)
        if (!dropped_header(name) && name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT")
            out.emplace(name, value);
    // The client's own Authorization was dropped above, so this is the only one sent. Both parts
    // must be configured; a user name alone adds nothing.
    if (!s.config.opencode_username.empty() && !s.config.opencode_password.empty())
        out.emplace("Authorization", companion::basic_auth_value(s.config.opencode_username, s.config.opencode_password));
    // A directory the client names itself, by header or by query, takes precedence over the
    // workspace's.
    bool names_directory = req.has_header("x-opencode-directory") || req.has_param("directory");
    if (!names_directory && !directory.empty()) out.emplace("x-opencode-directory", directory_header_value(directory));
    return out;
}

// What flows from the upstream thread to the client's writer.
struct Stream {
    // Guards the fields the two threads exchange. client and worker are set up by the request
    // thread before it starts waiting.
    std::mutex mutex;
    std::condition_variable changed;
    bool headers_ready = false;
    bool done = false;
    bool cancelled = false;
    std::string error;
    int status = 0;
    httplib::Headers headers;
    std::deque<std::string> chunks;
    size_t buffered = 0;
    std::unique_ptr<httplib::Client> client;
    std::thread worker;

    // The flag is set before the wake-up, so a receiver waiting for room sees it and gives up;
    // stopping the client then ends a read that is blocked on a quiet upstream. The mutex is taken
    // here, so callers must not hold it.
    void cancel() {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        if (client) client->stop();
    }
};

// Counted in bytes and tested before a chunk is added, so the queue can pass the limit by part of
// one chunk: at 4194303 bytes the next chunk is still accepted whole.
constexpr size_t max_buffered = 4 * 1024 * 1024;

// Runs on the worker thread and blocks in send until the exchange is over. Both callbacks return
// false once the stream is cancelled, which makes the client library abandon the request.
void run_upstream(const std::shared_ptr<Stream>& stream, httplib::Request up) {
    up.response_handler = [stream](const httplib::Response& answer) {
        std::lock_guard lock(stream->mutex);
        stream->status = answer.status;
        stream->headers = answer.headers;
        stream->headers_ready = true;
        stream->changed.notify_all();
        return !stream->cancelled;
    };
    up.content_receiver = [stream](const char* data, size_t len, uint64_t, uint64_t) {
        std::unique_lock lock(stream->mutex);
        // Back-pressure: a slow client slows the upstream read, memory stays bounded.
        stream->changed.wait(lock, [&] { return stream->cancelled || stream->buffered < max_buffered; });
        if (stream->cancelled) return false;
        stream->chunks.emplace_back(data, len);
        stream->buffered += len;
        stream->changed.notify_all();
        return true;
    };
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    bool ok = stream->client->send(up, answer, error);
    std::lock_guard lock(stream->mutex);
    stream->done = true;
    if (ok && !stream->headers_ready) {
        // Answers without a body (204, 304) never reach the response handler.
        stream->status = answer.status;
        stream->headers = answer.headers;
        stream->headers_ready = true;
        if (!answer.body.empty()) stream->chunks.push_back(answer.body);
    }
    // The error text is kept only while no headers have arrived, the one case in which
    // forward_to_opencode can still answer with a 502.
    if (!ok && !stream->headers_ready) stream->error = httplib::to_string(error);
    stream->changed.notify_all();
}

bool bodyless(const std::string& method, int status) {
    return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

// Copies the status and headers; gives true when the body will stream.
bool write_answer(Services& s, const std::shared_ptr<Stream>& stream, const std::string& method, httplib::Response& res) {
    std::string content_type = "application/octet-stream";
    res.status = stream->status;
    for (const auto& [name, value] : stream->headers) {
        if (dropped_header(name)) continue;
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Held back from the copied headers because the content provider sets the type itself; a
        // second one would be a duplicate.
        if (lower == "content-type") {
            content_type = value;
            continue;
        }
        res.headers.emplace(name, value);
    }
    if (bodyless(method, stream->status)) {
        // Nothing will be read from the queue, so the upstream is stopped here. No provider is
        // installed either, which leaves joining the worker to the caller.
        stream->cancel();
        return false;
    }
    res.set_chunked_content_provider(
        content_type,
        [stream, &s](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(stream->mutex);
            for (;;) {
                // Looked at before done, so chunks still queued when the upstream finishes are
                // delivered before the end is signalled.
                if (!stream->chunks.empty()) {
                    std::string chunk = std::move(stream->chunks.front());
                    stream->chunks.pop_front();
                    stream->buffered -= chunk.size();
                    // Released before the write, which can block on a slow client, so the worker
                    // can go on filling the queue. The notification tells it that there is room
                    // again.
                    lock.unlock();
                    stream->changed.notify_all();
                    return sink.write(chunk.data(), chunk.size());
                }
                if (stream->done) {
                    lock.unlock();
                    sink.done();
                    return true;
                }
                if (s.stopping) return false;
                // The wait is limited so that a change of s.stopping is noticed within about 200
                // ms even when no chunk arrives.
                stream->changed.wait_for(lock, std::chrono::milliseconds(200));
            }
        },
        [stream](bool) {
            // Cancelling has to come before the join: the worker may be waiting for room in the
            // queue or for a quiet upstream and would not end by itself.
            stream->cancel();
            if (stream->worker.joinable()) stream->worker.join();
        });
    return true;
}

}  // namespace

void forward_to_opencode(Services& s, const httplib::Request& req, httplib::Response& res, const std::string& target,
                         const std::string& directory) {
    if (s.config.opencode_base_url.empty()) {
        companion::reply_error(res, 503, "opencode_unavailable", "This server was started without an OpenCode address");
        return;
    }
    // cpp-httplib splits multipart bodies into their parts while reading them, so req.body does
    // not hold the original bytes to pass on.
    if (req.is_multipart_form_data()) {
        companion::reply_error(res, 415, "unsupported_media_type", "Multipart bodies are not passed through to OpenCode");
        return;
    }
    auto url = companion::parse_url(s.config.opencode_base_url);
    // Shared between the worker and the provider's callbacks, because the body is still streaming
    // after this function has returned.
    auto stream = std::make_shared<Stream>();
    // Streams may stay quiet for long stretches; only the connection is bounded tightly.
    stream->client = companion::make_client(*url, std::chrono::seconds(5), std::chrono::hours(1));
    // The body is passed on as it came, so a compressed one still matches the Content-Encoding
    // header copied along with it.
    stream->client->set_decompress(false);
    stream->client->set_keep_alive(false);
    httplib::Request up;
    up.method = req.method;
    up.path = url->path + target;
    up.headers = upstream_headers(s, req, directory);
    up.body = req.body;
    stream->worker = std::thread([stream, up = std::move(up)]() mutable { run_upstream(stream, std::move(up)); });

    std::unique_lock lock(stream->mutex);
    stream->changed.wait(lock, [&] { return stream->headers_ready || stream->done || s.stopping.load(); });
    bool failed = !stream->headers_ready;
    std::string error = stream->error;
    // cancel and write_answer take this mutex themselves, so holding it any longer would deadlock.
    lock.unlock();
    if (failed) {
        stream->cancel();
        stream->worker.join();
        companion::reply_error(res, 502, "opencode_unreachable",
                               "OpenCode did not answer: " + (error.empty() ? std::string("stopped") : error));
        return;
    }
    // False means no body will stream and no release callback will run, so the worker is joined
    // here; otherwise that callback joins it.
    if (!write_answer(s, stream, req.method, res)) stream->worker.join();
}

// Waits for the complete answer, with much shorter time limits than the streaming path. Whatever
// HTTP status OpenCode gives counts as success and is for the caller to judge; failure means that
// no answer came.
companion::Outcome<UpstreamAnswer> call_opencode(Services& s, const std::string& method, const std::string& target,
                                                 const std::string& directory, const std::string& body) {
    if (s.config.opencode_base_url.empty()) return companion::fail("This server was started without an OpenCode address");
    auto url = companion::parse_url(s.config.opencode_base_url);
    auto client = companion::make_client(*url, std::chrono::seconds(2), std::chrono::seconds(15));
    httplib::Request req;
    req.method = method;
    req.path = url->path + target;
    if (!s.config.opencode_username.empty() && !s.config.opencode_password.empty())
        req.headers.emplace("Authorization", companion::basic_auth_value(s.config.opencode_username, s.config.opencode_password));
    if (!directory.empty()) req.headers.emplace("x-opencode-directory", directory_header_value(directory));
    if (!body.empty()) {
        req.body = body;
        req.headers.emplace("Content-Type", "application/json");
    }
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    if (!client->send(req, answer, error)) return companion::fail("OpenCode did not answer: " + httplib::to_string(error));
    return UpstreamAnswer{answer.status, answer.body};
}

}  // namespace tarnwell
