// A running tarnwell-server for one test, and a scriptable OpenCode stand-in
// inside the test process (for the pass-through tests).
#pragma once

#include "harness.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace companion_test {

inline const char* const client_token = "client-token-for-tests";
inline const char* const host_token = "host-token-for-tests";
inline const char* const oc_user = "oc-user";
inline const char* const oc_password = "oc-password";

struct ServerRun {
    Sandbox box;
    fs::path ws_a, ws_b;
    int port = 0;
    std::unique_ptr<Program> program;

    ServerRun(const std::string& name, const std::string& opencode_url = "",
              std::vector<std::pair<std::string, std::string>> env_extra = {});
    // Restarts the program with the same folders on a new port.
    void restart(const std::string& opencode_url = "");
    std::string id_of(const fs::path& ws) const;

    httplib::Headers bearer(const std::string& token = client_token) const {
        return {{"Authorization", "Bearer " + token}};
    }
    httplib::Result get(const std::string& path) const { return client(port)->Get(path, bearer()); }
    httplib::Result post(const std::string& path, const json& body) const {
        return client(port)->Post(path, bearer(), body.dump(), "application/json");
    }
    httplib::Result patch(const std::string& path, const json& body) const {
        return client(port)->Patch(path, bearer(), body.dump(), "application/json");
    }
    httplib::Result del(const std::string& path) const { return client(port)->Delete(path, bearer()); }

private:
    void start(const std::string& opencode_url);
    std::vector<std::pair<std::string, std::string>> m_env_extra;
};

// An in-process HTTP server standing in for OpenCode: /echo… answers what it
// received; /event sends "data: one", then waits (at most 10 s) until the
// test calls release_second() before it sends "data: two".
class TestUpstream {
public:
    TestUpstream();
    ~TestUpstream();
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void release_second();
    bool second_was_released_in_time() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    bool m_timed_out = false;
};

}  // namespace companion_test
