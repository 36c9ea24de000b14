/*
 * Runs the router's health server in the foreground, and answers the status command about it from
 * a separate process. Serving reads the settings, binds a loopback port, starts a probe thread,
 * writes the runtime note and blocks in the stopper until a stop is requested, after which the
 * note is removed. The status command combines that note, the configuration file and a live
 * request to the port, so it can report on a router it did not start. The probe keeps its last
 * result under a mutex, where the health handler picks it up without waiting for the network.
 */
#include "relaywick/serve.h"

#include "common/args.h"
#include "common/faults.h"
#include "common/files.h"
#include "common/http.h"
#include "common/signals.h"
#include "relaywick/config.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace relaywick {

namespace {

// Filled once at startup. The probe and the health handler keep references to it, so it must
// outlive both.
struct Settings {
    fs::path workspace;
    std::string opencode_url;  // may be empty
    int health_port = default_health_port;
    std::string username;
    std::string password;
};

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v && !companion::trim(v).empty() ? std::string(v) : std::string();
}

std::optional<int> configured_port(const json& config) {
    auto it = config.find("healthPort");
    // Parsed JSON holds non-negative whole numbers as unsigned, so -1, 3005.5 and "3005" in quotes
    // all count as not set, and the caller moves on to its next source.
    if (it == config.end() || !it->is_number_unsigned()) return std::nullopt;
    uint64_t port = it->get<uint64_t>();
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

Outcome<Settings> read_settings(const std::vector<std::string>& args) {
    auto parsed = companion::parse_args(args, {{"opencode-url"}});
    if (!parsed) return companion::fail(parsed.error());
    if (parsed->positionals().size() != 1) return companion::fail("usage: relaywick serve <workspace> [--opencode-url URL]");
    Settings s;
    std::error_code ec;
    s.workspace = fs::absolute(parsed->positionals()[0], ec);
    if (ec || !fs::is_directory(s.workspace, ec)) return companion::fail("Workspace folder not found: " + parsed->positionals()[0]);
    auto config = load_config(config_path());
    if (!config) return companion::fail(config.error());
    // The option wins over the configured URL. Both may be empty, in which case the router still
    // serves but probes nothing.
    s.opencode_url = companion::trim(parsed->get("opencode-url").value_or(""));
    if (s.opencode_url.empty()) {
        if (auto* oc = companion::object_at(*config, "opencode")) s.opencode_url = companion::text_or(*oc, "url");
    }
    if (!s.opencode_url.empty()) {
        auto url = companion::parse_url(s.opencode_url);
        if (!url) return companion::fail("Invalid --opencode-url: " + url.error());
    }
    // The environment comes first, then the configuration, then the default 3005. A bad variable
    // ends the start with an error, whereas a bad configured port is passed over.
    std::string port_text = env_or_empty("RELAYWICK_HEALTH_PORT");
    if (!port_text.empty()) {
        auto port = companion::parse_port(port_text);
        if (!port || *port == 0) return companion::fail("Invalid RELAYWICK_HEALTH_PORT: " + port_text);
        s.health_port = *port;
    } else if (auto port = configured_port(*config)) {
        s.health_port = *port;
    }
    s.username = env_or_empty("OPENCODE_SERVER_USERNAME");
    s.password = env_or_empty("OPENCODE_SERVER_PASSWORD");
    return s;
}

// Watches OpenCode's health in the background; the answer of /health never
// waits for OpenCode.
class OpencodeProbe {
public:
    explicit OpencodeProbe(const Settings& s) : m_settings(s) {
        // Without a URL no thread starts, and reachable() stays null.
        if (!s.opencode_url.empty()) m_thread = std::thread([this] { loop(); });
    }
    ~OpencodeProbe() {
        {
            // Setting the flag under the lock keeps the loop from missing it between its test and
            // its wait. A request already under way is not cut short, so the join below may have
            // to wait for it.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Null until the first probe has finished, then true or false from the latest one.
    json reachable() const {
        std::lock_guard lock(m_mutex);
        return m_reachable ? json(*m_reachable) : json(nullptr);
    }

private:
    void loop() {
        // read_settings has already parsed this same text, so the dereference below holds.
        auto url = companion::parse_url(m_settings.opencode_url);
        httplib::Headers headers;
        if (!m_settings.username.empty() && !m_settings.password.empty())
            headers.emplace("Authorization", companion::basic_auth_value(m_settings.username, m_settings.password));
        auto client = companion::make_client(*url, std::chrono::milliseconds(500), std::chrono::milliseconds(1500));
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // The lock is dropped for the request; otherwise reachable(), and with it the health
            // answer, would wait for OpenCode.
            lock.unlock();
            auto res = client->Get((url->path + "/global/health").c_str(), headers);
            bool ok = res && res->status == 200;
            lock.lock();
            m_reachable = ok;
            // Five seconds between probes, cut short by the destructor. The predicate also guards
            // against spurious wakeups.
            m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_stop; });
        }
    }

    const Settings& m_settings;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<bool> m_reachable;
    bool m_stop = false;
    std::thread m_thread;
};

// The two counts are independent: with two identities that both have tokens and one switched off,
// configured is 2 and enabled is 1.
json channel_summary(const json& identities) {
    int enabled = 0, configured = 0;
    for (const auto& item : identities) {
        if (item.value("enabled", false)) ++enabled;
        if (item.value("configured", false)) ++configured;
    }
    return json{{"configured", configured}, {"enabled", enabled}};
}

// The handler captures the settings, faults and probe by reference, so they must live until the
// server has stopped.
void install_health(httplib::Server& server, const Settings& s, const companion::Faults& faults,
                    const OpencodeProbe& probe, uint64_t started_at) {
    server.Get("/health", [&s, &faults, &probe, started_at](const httplib::Request&, httplib::Response& res) {
        companion::delay_health(faults);
        if (faults.health_500) {
            companion::reply_json(res, 500, json{{"ok", false}, {"error", "health failure (fault switch)"}});
            return;
        }
        // Read again for each request, so channel changes show without a restart. If the file
        // can't be loaded, the counts drop to 0 but the answer still goes out. The URL and port
        // remain those from startup.
        auto config = load_config(config_path());
        json cfg = config ? *config : json::object();
        json body = {{"ok", !faults.unhealthy},
                     {"service", "relaywick"},
                     {"version", CORVINA_COMPANION_VERSION},
                     {"pid", static_cast<int>(::getpid())},
                     {"healthPort", s.health_port},
                     {"startedAt", started_at},
                     {"opencode",
                      {{"url", s.opencode_url}, {"directory", s.workspace.string()}, {"reachable", probe.reachable()}}},
                     {"channels",
                      {{"telegram", channel_summary(public_identities(cfg, "telegram"))},
                       {"slack", channel_summary(public_identities(cfg, "slack"))}}}};
        companion::reply_json(res, 200, body);
    });
}

// Global because the detached signal watcher calls it and is installed before the server exists.
companion::ServerStopper g_stopper;

}  // namespace

int run_serve(const std::vector<std::string>& args) {
    auto settings = read_settings(args);
    if (!settings) {
        std::fprintf(stderr, "Error: %s\n", settings.error().c_str());
        return 2;
    }
    auto faults = companion::load_faults("RELAYWICK");
    companion::apply_startup_faults(faults, "relaywick");
    // Comes before the probe starts its thread, which must inherit the blocked signals. A stop
    // that arrives before run() is remembered there.
    companion::install_stop_signals([](int) { g_stopper.request(); });

    auto server = companion::make_server(8);
    // Binding precedes the runtime note, so a second router on a busy port ends here without
    // overwriting the note of the first.
    auto bound = companion::bind_server(*server, "127.0.0.1", settings->health_port);
    if (!bound) {
        std::fprintf(stderr, "Error: %s\n", bound.error().c_str());
        return 1;
    }
    uint64_t started_at = companion::now_ms();
    OpencodeProbe probe(*settings);
    install_health(*server, *settings, faults, probe, started_at);

    json note = {{"pid", static_cast<int>(::getpid())},
                 {"healthPort", settings->health_port},
                 {"opencode", {{"url", settings->opencode_url}, {"directory", settings->workspace.string()}}},
                 {"startedAt", started_at}};
    auto written = companion::write_file_atomic(runtime_path(), companion::pretty_json(note), 0600);
    // Not fatal: the router serves without a note, and the status command then works out the port
    // from the environment or the configuration.
    if (!written) std::fprintf(stderr, "relaywick: %s\n", written.error().c_str());

    companion::arm_crash_timer(faults, "relaywick", nullptr);
    std::printf("relaywick serving %s; health on http://127.0.0.1:%d/health\n", settings->workspace.c_str(),
                settings->health_port);
    // Output to a pipe or file is buffered, and run() blocks, so without the flush this line could
    // stay unseen until the end.
    std::fflush(stdout);
    g_stopper.run(*server);
    std::error_code ec;
    fs::remove(runtime_path(), ec);
    return 0;
}

namespace {

json read_runtime_note() {
    auto text = companion::read_file_if_exists(runtime_path());
    if (!text || !*text) return nullptr;
    auto note = companion::parse_json(**text);
    if (!note || !note->is_object()) return nullptr;
    auto pid = note->find("pid");
    // Signal 0 delivers nothing and only tests whether the process can be signalled. A note left
    // by a process that is gone is thus ignored.
    if (pid == note->end() || !pid->is_number_integer() || ::kill(pid->get<int>(), 0) != 0) return nullptr;
    return *note;
}

bool health_answers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(500));
    client.set_read_timeout(std::chrono::milliseconds(1500));
    auto res = client.Get("/health");
    // A 200 with parseable JSON is enough, so a router that reports "ok": false still counts as
    // running, while one that answers 500 does not.
    return res && res->status == 200 && companion::parse_json(res->body).ok();
}

}  // namespace

int run_status(const std::vector<std::string>& args) {
    auto parsed = companion::parse_args(args, {{"json", companion::OptionSpec::flag}});
    if (!parsed || !parsed->positionals().empty()) {
        std::fprintf(stderr, "%s\n", parsed ? "usage: relaywick status [--json]" : parsed.error().c_str());
        return 2;
    }
    auto path = config_path();
    auto config = load_config(path);
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return 1;
    }
    json note = read_runtime_note();
    // A live note comes first, since it records the port really in use; then the environment, the
    // configuration and the default. Unlike in serve, an invalid variable is skipped here.
    int port = default_health_port;
    if (note.is_object()) {
        if (auto it = note.find("healthPort"); it != note.end() && it->is_number_unsigned()) port = it->get<int>();
    } else if (auto p = companion::parse_port(env_or_empty("RELAYWICK_HEALTH_PORT")); p && *p > 0) {
        port = *p;
    } else if (auto configured = configured_port(*config)) {
        port = *configured;
    }
    json opencode = json::object();
    // A running router keeps the URL it started with, so its note takes precedence over a
    // configuration that may have changed since.
    const json* source = note.is_object() ? companion::object_at(note, "opencode") : companion::object_at(*config, "opencode");
    opencode["url"] = source ? companion::text_or(*source, "url") : "";
    // The directory is left out when blank, but the URL is kept as text even when empty, because
    // the plain output below reads it as a string.
    if (source && !companion::trim(companion::text_or(*source, "directory")).empty())
        opencode["directory"] = companion::text_or(*source, "directory");
    bool running = health_answers(port);
    json status = {{"config", path.string()},
                   {"healthPort", port},
                   {"opencode", opencode},
                   {"running", running},
                   {"slack", public_identities(*config, "slack")},
                   {"telegram", public_identities(*config, "telegram")}};
    if (parsed->flag("json")) {
        std::fputs(companion::pretty_json(status).c_str(), stdout);
    } else {
        std::printf("Relaywick %s\nconfig: %s\nhealth port: %d\nopencode: %s\n", running ? "running" : "not running",
                    path.c_str(), port, opencode["url"].get<std::string>().c_str());
    }
    // Also 0 when no router answers; callers have to look at "running" to tell.
    return 0;
}

}  // namespace relaywick
