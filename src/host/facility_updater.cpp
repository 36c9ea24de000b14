// Updater facility: checks the signed update feed fixed at build time
// (CORVINA_UPDATER_ENDPOINT) within the page's deadline, and downloads the
// release it found, keeping it only when its minisign signature verifies
// against the public key fixed at build time (CORVINA_UPDATER_PUBKEY).
// Installing is left to the system's package manager on Linux.
#include "host/facility_ops.h"
#include "lib/update_feed.h"
#include "util/fs.h"

#include <filesystem>

#ifndef CORVINA_UPDATER_ENDPOINT
#define CORVINA_UPDATER_ENDPOINT ""
#endif
#ifndef CORVINA_UPDATER_PUBKEY
#define CORVINA_UPDATER_PUBKEY ""
#endif

namespace corvina::host {

namespace {

namespace fs = std::filesystem;
using Grant = config::GrantedOperation;

constexpr const char* kInstallUnsupported =
    "Installing updates is not supported on Linux: install the new version with the system's package manager";

// The release the last check found; a download takes it.
std::optional<update::Release>& found_release() {
    // Lives for the process only. check writes it and download reads it, so a release found in an
    // earlier run has to be checked for again.
    static std::optional<update::Release> release;
    return release;
}

SoupSession* session() {
    // One session is created on first use and shared by all transfers. Its timeout of 0 turns off
    // the library's own limit, so the only deadline is the timer kept in Transfer.
    static SoupSession* s = soup_session_new_with_options(
        "timeout", 0, "user-agent", (std::string(config::kProductName) + "/" + config::kVersion).c_str(), nullptr);
    return s;
}

using BodyDone = std::function<void(Result<std::string>)>;

// Everything one request needs while it is under way. get allocates it, on_body takes it back, and
// its destructor drops the timer and both references.
struct Transfer {
    SoupMessage* message = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    guint deadline = 0;
    bool timed_out = false;
    BodyDone done;
    ~Transfer() {
        // A nonzero id means the timer has not fired. Without removing it, it could fire later on
        // a freed Transfer.
        if (deadline) g_source_remove(deadline);
        g_object_unref(cancellable);
        g_object_unref(message);
    }
};

void on_body(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Transfer> t(static_cast<Transfer*>(data));
    GError* error = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!bytes) {
        // A passed deadline shows up as a cancelled request; the flag turns that into "timed out".
        // check compares against this exact text, so the two must change together.
        std::string message = t->timed_out ? "timed out" : error ? error->message : "no answer";
        g_clear_error(&error);
        return t->done(err(message));
    }
    unsigned status = soup_message_get_status(t->message);
    gsize size = 0;
    // GLib may give a null pointer for an empty body, which std::string should not be handed;
    // hence the fallback below.
    auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string body(p ? p : "", size);
    g_bytes_unref(bytes);
    // Only 200 to 299 count as success. A 404 page has been read by now, but it is dropped and
    // reported as "HTTP status 404".
    if (status < 200 || status >= 300) return t->done(err("HTTP status " + std::to_string(status)));
    t->done(std::move(body));
}

// GET `url` into memory; `deadline_ms` 0 waits as long as it takes.
void get(const std::string& url, const char* accept, unsigned deadline_ms, BodyDone done) {
    SoupMessage* message = soup_message_new("GET", url.c_str());
    // An address that cannot be parsed calls `done` right away, before get returns; other outcomes
    // arrive later from on_body.
    if (!message) return done(err("invalid address " + url));
    soup_message_headers_append(soup_message_get_request_headers(message), "Accept", accept);
    auto* t = new Transfer;
    t->message = message;
    t->done = std::move(done);
    if (deadline_ms > 0) {
        t->deadline = g_timeout_add(
            deadline_ms,
            [](gpointer data) -> gboolean {
                auto* transfer = static_cast<Transfer*>(data);
                // Returning G_SOURCE_REMOVE destroys this timer, so its id is cleared to keep the
                // destructor from removing it a second time.
                transfer->deadline = 0;
                transfer->timed_out = true;
                // Cancelling does not end the transfer here: on_body still runs with an error,
                // reports it and frees the Transfer.
                g_cancellable_cancel(transfer->cancellable);
                return G_SOURCE_REMOVE;
            },
            t);
    }
    soup_session_send_and_read_async(session(), message, G_PRIORITY_DEFAULT, t->cancellable, on_body, t);
}

void check(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    std::string endpoint = CORVINA_UPDATER_ENDPOINT;
    // The feed address is fixed at build time, so a build without one stops here and sends no
    // request.
    if (endpoint.empty()) return r(err("The updater has no update feed in this build"));
    double timeout = arg_number(a, "timeout").value_or(0);
    // The test is negated so that a value that compares false with everything, such as NaN, is
    // refused too. The limit is just under one hour, and 0, also used when the key is missing,
    // means no deadline.
    if (!(timeout >= 0 && timeout < 3.6e6)) return r(err("invalid args `timeout`: expected milliseconds"));
    auto deadline = static_cast<unsigned>(timeout);
    get(endpoint, "application/json", deadline, [r, deadline](Result<std::string> body) {
        if (!body) {
            if (body.error() == "timed out") return r(err("Update check timed out after " + std::to_string(deadline) + " ms"));
            return r(err("Update check failed: " + body.error()));
        }
        auto release = update::newer_release(*body, config::kVersion, update::current_target());
        if (!release) return r(err(release.error()));
        // Stored before answering, so a download started on receipt of the answer finds it. A
        // check that finds nothing newer clears an earlier release, while a failed check returns
        // above and leaves it in place.
        found_release() = *release;
        r(*release ? update::check_answer(**release, config::kVersion) : json(nullptr));
    });
}

std::string download_name(const update::Release& release) {
    // Query and fragment are cut first, then the folders: an address ending in
    // "/files/corvina-2.deb?x=1" gives "corvina-2.deb". An address that ends in a slash gives an
    // empty name and takes the fallback below.
    std::string name = fs::path(release.url.substr(0, release.url.find_first_of("?#"))).filename().string();
    if (name.empty() || name == "." || name == "..") name = "corvina-" + release.version;
    return name;
}

void download(GtkHost&, const Grant&, const json&, FacilityReply r) {
    if (!found_release()) return r(err("No update to download: check for an update first"));
    if (std::string(CORVINA_UPDATER_PUBKEY).empty()) {
        return r(err("Update downloads are disabled: this build has no updater public key"));
    }
    // The key is parsed before the request, so a build with an unusable key reports it without
    // fetching anything.
    auto key = update::parse_public_key(CORVINA_UPDATER_PUBKEY);
    if (!key) return r(err("The updater cannot verify downloads in this build: " + key.error()));
    // A copy, because the transfer ends later and another check may have replaced or cleared the
    // stored release by then. The signature and file name must belong to the address that was
    // fetched.
    update::Release release = *found_release();
    // The address comes from the feed, not from this build, so it is held against a scope before
    // it is requested.
    if (!scope::url_allowed(config::command_scope(2), release.url)) {
        return r(err("Update download refused: not an http(s) address: " + release.url));
    }
    get(release.url, "application/octet-stream", 0, [r, release, key = *key](Result<std::string> body) {
        if (!body) return r(err("Update download failed: " + body.error()));
        // Verification runs on the body in memory, before any folder or file is made, so a
        // download that fails it leaves nothing on disk.
        if (auto ok = update::verify_signature(key, release.signature, *body); !ok) return r(err(ok.error()));
        fs::path path = fs::path(g_get_user_cache_dir()) / config::kIdentifier / "updates" / download_name(release);
        // The folder has to be in place before the file can be written into it; either failure is
        // answered with its own message.
        if (auto dir = ensure_private_dir(path.parent_path()); !dir) return r(err(dir.error()));
        if (auto written = write_file_atomic(path, *body, 0600); !written) return r(err(written.error()));
        r(json{{"version", release.version}, {"path", path.string()}, {"size", body->size()}});
    });
}

// Registered for both install and download_and_install, so the combined operation fails at once
// and downloads nothing.
void install(GtkHost&, const Grant&, const json&, FacilityReply r) { r(err(kInstallUnsupported)); }

}  // namespace

std::vector<OperationEntry> updater_operations() {
    return {
        {"updater", "check", check},
        {"updater", "download", download},
        {"updater", "install", install},
        {"updater", "download_and_install", install},
    };
}

}  // namespace corvina::host
