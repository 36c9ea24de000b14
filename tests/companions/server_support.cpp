/*
 * Starts a real tarnwell-server process for a test and, separately, an HTTP server inside the test
 * process that plays OpenCode. ServerRun makes the folders once and can start the program on them
 * repeatedly, so what survives a restart comes from the disk or the paths. TestUpstream holds back
 * its second event until the test releases it, through a flag that its server thread and the test
 * share under one mutex.
 */
#include "server_support.h"

#include "common/tokens.h"
#include "echo_routes.h"

#include <gtest/gtest.h>

namespace companion_test {

ServerRun::ServerRun(const std::string& name, const std::string& opencode_url,
                     std::vector<std::pair<std::string, std::string>> env_extra)
    : box(name), ws_a(box.dir("alpha")), ws_b(box.dir("beta")), m_env_extra(std::move(env_extra)) {
    start(opencode_url);
}

void ServerRun::start(const std::string& opencode_url) {
    port = free_port();
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", client_token);
    companion::env_set(env, "TARNWELL_HOST_TOKEN", host_token);
    companion::env_set(env, "TARNWELL_OPENCODE_USERNAME", oc_user);
    companion::env_set(env, "TARNWELL_OPENCODE_PASSWORD", oc_password);
    companion::env_set(env, "TARNWELL_SERVER_DATA_DIR", box.dir("server-data").string());
    for (const auto& [k, v] : m_env_extra) companion::env_set(env, k, v);
    // ws_b gets a trailing slash on purpose: id_of() hashes the path without one, so the ids match
    // only if the server drops it.
    std::vector<std::string> args = {"--host", "127.0.0.1", "--port", std::to_string(port), "--cors", "*",
                                     "--approval", "auto", "--workspace", ws_a.string(), "--workspace",
                                     ws_b.string() + "/"};
    if (!opencode_url.empty()) {
        args.push_back("--opencode-base-url");
        args.push_back(opencode_url);
        args.push_back("--opencode-directory");
        args.push_back(ws_a.string());
    }
    program = std::make_unique<Program>(box, sidecar("tarnwell-server"), args, env, ws_a.string());
    if (!wait_healthy(port)) ADD_FAILURE() << "tarnwell-server did not become healthy\n" << program->err();
}

void ServerRun::restart(const std::string& opencode_url) {
    // The old Program is destroyed before the new one is built, so the two never share the data
    // folder. The URL is not remembered: restart() without one starts a server without OpenCode.
    program.reset();
    start(opencode_url);
}

// Has to follow the server's own rule, as tests build routes from it: "ws_" and the first 12 hex
// digits of the path's SHA-256, 15 characters in all.
std::string ServerRun::id_of(const fs::path& ws) const { return "ws_" + companion::sha256_hex(ws.string()).substr(0, 12); }

TestUpstream::TestUpstream() {
    add_echo_routes(m_server);
    m_server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    m_server.Get("/event", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
            std::string one = "data: one\n\n";
            if (!sink.write(one.data(), one.size())) return false;
            {
                std::unique_lock lock(m_mutex);
                // The predicate also covers a release that came before the wait. After 10 s the
                // stream goes on anyway, marked as late, so a failing test ends instead of
                // hanging.
                if (!m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; })) m_timed_out = true;
            }
            std::string two = "data: two\n\n";
            sink.write(two.data(), two.size());
            sink.done();
            return true;
        });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    for (int i = 0; i < 400 && !m_server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TestUpstream::~TestUpstream() {
    // Frees a handler still waiting in /event, so that stop() and join() need not sit out its 10
    // s.
    release_second();
    m_server.stop();
    m_thread.join();
}

void TestUpstream::release_second() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_cv.notify_all();
}

bool TestUpstream::second_was_released_in_time() const {
    std::lock_guard lock(m_mutex);
    return m_released && !m_timed_out;
}

}  // namespace companion_test
