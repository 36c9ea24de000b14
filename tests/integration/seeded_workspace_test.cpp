// A workspace created with a preset that names the scheduler plugin, served by
// the real OpenCode from sidecars/ while every package registry points at a
// loopback recorder: OpenCode loads the plugin from the application's own copy
// and never asks a registry for it.
#include "support.h"
#include "support/test_env.h"
#include "util/child_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers every request 404 and remembers its path.
class RegistryRecorder {
public:
    RegistryRecorder() {
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_paths.push_back(req.method + " " + req.path);
            res.status = 404;
            res.set_content("{\"error\":\"not found\"}", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~RegistryRecorder() {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::vector<std::string> paths() {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// Every line of OpenCode's log files below the isolated data folder.
std::string opencode_logs() {
    std::string all;
    std::error_code ec;
    fs::path dir = fs::path(std::getenv("XDG_DATA_HOME")) / "opencode" / "log";
    for (auto& entry : fs::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

bool names_the_plugin(const std::string& path) { return path.find("tidewatch") != std::string::npos; }

TEST(SeededWorkspace, OpencodeLoadsTheSchedulerPluginWithoutAnyRegistry) {
    ASSERT_TRUE(is_executable_file(sidecar_opencode()))
        << sidecar_opencode() << " is missing: run scripts/setup.sh (npm ci in tools/opencode), then build";
    const fs::path plugin = build_dir() / "sidecars" / "plugins" / "tidewatch";
    ASSERT_TRUE(fs::is_regular_file(plugin / "package.json")) << plugin << " is missing: build the tidewatch_plugin target";

    RegistryRecorder registry;
    ::setenv("npm_config_registry", registry.url().c_str(), 1);
    ::setenv("OPENCODE_DISABLE_MODELS_FETCH", "1", 1);
    ::setenv("OPENCODE_DISABLE_AUTOUPDATE", "1", 1);
    ::setenv("OPENCODE_DISABLE_LSP_DOWNLOAD", "1", 1);

    TestApp app;
    fs::path project = testing::fresh_dir("seeded") / "project";
    fs::create_directories(project);  // a listed workspace's folder exists before its engine starts
    call_ok(app, "workspace_create", {{"folderPath", project.string()}, {"name", "Seeded"}, {"preset", "automation"}});
    const std::string entry = "file://" + fs::canonical(plugin).string();
    json seeded = json::parse(testing::read_file(project / "opencode.jsonc"));
    ASSERT_EQ(seeded["plugin"], json::array({entry})) << seeded.dump();

    auto started = call_ok(app, "engine_start",
                           {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "direct"}});
    ASSERT_EQ(started["running"], true) << started.dump();
    std::string base = started["baseUrl"], user = started["opencodeUsername"], pass = started["opencodePassword"];
    ASSERT_TRUE(wait_for_health(base, user, pass, 60s)) << "OpenCode did not answer its health";

    // The workspace's instance (and with it its plugins) comes up with the
    // first request for that folder.
    httplib::Client client(base);
    client.set_basic_auth(user, pass);
    client.set_read_timeout(90, 0);
    auto config = client.Get("/config", httplib::Params{{"directory", project.string()}}, httplib::Headers{});
    ASSERT_TRUE(config) << "no answer from GET /config";
    ASSERT_EQ(config->status, 200) << config->body;
    EXPECT_EQ(json::parse(config->body)["plugin"], json::array({entry})) << config->body;

    EXPECT_TRUE(wait_until([] { return opencode_logs().find("tidewatch scheduler plugin loaded") != std::string::npos; },
                           90s, 100ms))
        << "the plugin never reported itself loaded; OpenCode's log:\n" << opencode_logs();

    // OpenCode asks the registry for its own SDK package for the configuration
    // folders: that request reaching the recorder shows the registry setting
    // took effect, so no request for the plugin went anywhere else either.
    EXPECT_TRUE(wait_until([&] { return !registry.paths().empty(); }, 90s, 100ms))
        << "no request reached the recorder: the registry setting did not take effect";
    for (auto& path : registry.paths()) EXPECT_FALSE(names_the_plugin(path)) << path;

    call_ok(app, "engine_stop", json::object());
    stop_everything(app);
    for (auto& path : registry.paths()) EXPECT_FALSE(names_the_plugin(path)) << path;
}

}  // namespace
}  // namespace corvina::itest
