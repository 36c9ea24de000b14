// What the real OpenCode accepted is in its store after its engine was ended,
// in both runtimes: a prompt posted to a fresh engine that a switch ends at
// once (OpenCode writes it only once the folder has loaded), and the text of
// a reply that was streaming when the application quit. The model is the
// fake of tests/fake-model, run with node; OpenCode's data folder is the
// test's own and is shared by the engines one after another, as in the
// application.
#include "engine/ending.h"
#include "lib/lifecycle.h"
#include "support.h"
#include "support/test_env.h"
#include "util/process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::nullopt;
}

// The fake model server as a program; its URL once it says it listens.
class FakeModel {
public:
    FakeModel() {
        auto node = on_path("node");
        if (!node) return;
        SpawnSpec spec = command_for_program(*node);
        spec.args = {(fs::path(CORVINA_SOURCE_DIR) / "tests" / "fake-model" / "server.mjs").string(), "--port", "0"};
        for (char** e = environ; *e; ++e) spec.env.emplace_back(*e);
        auto spawned = spawn_child(spec);
        if (!spawned) return;
        m_child = std::move(spawned->child);
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (m_url.empty()) {
            auto event = spawned->events->pop_until(deadline);
            if (!event || event->kind == ChildEvent::Kind::closed || event->kind == ChildEvent::Kind::terminated) return;
            if (event->kind == ChildEvent::Kind::stdout_data) out += event->data;
            auto at = out.find("listening on ");
            auto line_end = out.find('\n', at);
            if (at != std::string::npos && line_end != std::string::npos) m_url = out.substr(at + 13, line_end - at - 13);
        }
    }
    ~FakeModel() {
        if (m_child) m_child->kill();
    }
    const std::string& url() const { return m_url; }

private:
    std::unique_ptr<PosixChild> m_child;
    std::string m_url;
};

// A project whose only model is the fake.
fs::path fake_project(const std::string& name, const std::string& model_url) {
    fs::path project = testing::fresh_dir(name) / "project";
    json config = {
        {"$schema", "https://opencode.ai/config.json"},
        {"provider",
         {{"fake",
           {{"npm", "@ai-sdk/openai-compatible"},
            {"name", "Fake"},
            {"options", {{"baseURL", model_url}, {"apiKey", "x"}}},
            {"models", {{"fake-model", {{"name", "Fake Model"}}}}}}}}},
        {"model", "fake/fake-model"},
        {"small_model", "fake/fake-model"},
        {"enabled_providers", {"fake"}},
        {"autoupdate", false},
        {"share", "disabled"},
    };
    testing::write_file(project / "opencode.json", config.dump(2));
    return project;
}

struct Engine {
    std::string base;
    std::string user;
    std::string pass;
    pid_t pid = 0;
};

Engine start(App& app, const fs::path& project, const std::string& runtime) {
    json info = call_ok(app, "engine_start", {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", runtime}});
    Engine e;
    if (!info.is_object() || info["running"] != true) {
        ADD_FAILURE() << "engine_start: " << info.dump();
        return e;
    }
    e = {info["baseUrl"], info["opencodeUsername"], info["opencodePassword"], info["pid"].get<pid_t>()};
    EXPECT_TRUE(wait_for_health(e.base, e.user, e.pass, 120s)) << "OpenCode did not answer its health";
    return e;
}

std::unique_ptr<httplib::Client> client_of(const Engine& e) {
    auto client = std::make_unique<httplib::Client>(e.base);
    client->set_basic_auth(e.user, e.pass);
    // A folder's first request waits for it to load, which takes long on a busy machine.
    client->set_read_timeout(180, 0);
    return client;
}

std::string session_of(const Engine& e, const fs::path& project) {
    auto res = client_of(e)->Post("/session?directory=" + project.string(), "{}", "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    return res && res->status == 200 ? json::parse(res->body)["id"].get<std::string>() : "";
}

int prompt(const Engine& e, const fs::path& project, const std::string& session, const std::string& text) {
    json body = {{"parts", json::array({{{"type", "text"}, {"text", text}}})}};
    auto res = client_of(e)->Post("/session/" + session + "/prompt_async?directory=" + project.string(), body.dump(),
                                  "application/json");
    return res ? res->status : -1;
}

json messages_of(const Engine& e, const fs::path& project, const std::string& session) {
    auto res = client_of(e)->Get("/session/" + session + "/message?directory=" + project.string());
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    return res && res->status == 200 ? json::parse(res->body) : json::array();
}

// The text parts of the messages of one role, joined.
std::string text_of(const json& messages, const std::string& role) {
    std::string text;
    for (const auto& m : messages) {
        if (m["info"]["role"] != role) continue;
        for (const auto& part : m["parts"])
            if (part["type"] == "text") text += part.value("text", "");
    }
    return text;
}

// OpenCode's event stream of one folder, read on a thread of its own.
class EventStream {
public:
    EventStream(const Engine& e, const fs::path& project) : m_client(e.base) {
        m_client.set_basic_auth(e.user, e.pass);
        m_client.set_read_timeout(600, 0);
        m_thread = std::thread([this, path = "/event?directory=" + project.string()] {
            m_client.Get(path, [this](const char* data, size_t size) {
                {
                    std::lock_guard lock(m_mutex);
                    m_seen.append(data, size);
                }
                m_cv.notify_all();
                return !m_stop;
            });
            {
                std::lock_guard lock(m_mutex);
                m_ended = true;
            }
            m_cv.notify_all();
        });
    }
    ~EventStream() {
        m_stop = true;
        m_client.stop();
        m_thread.join();
    }
    bool wait_for(const std::string& needle, std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_ended || m_seen.find(needle) != std::string::npos; }) &&
               m_seen.find(needle) != std::string::npos;
    }

private:
    httplib::Client m_client;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_seen;
    std::atomic<bool> m_stop{false};
    bool m_ended = false;
};

class AcceptedPrompts : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!is_executable_file(sidecar_opencode())) GTEST_FAIL() << sidecar_opencode() << " is missing";
        if (model.url().empty()) GTEST_FAIL() << "the fake model server did not start (node on PATH?)";
    }
    FakeModel model;
};

// OpenCode answers the post at once but writes the message only once the
// folder has loaded; the engine a switch ends right after must write it first.
TEST_P(AcceptedPrompts, APromptPostedToAFreshEngineIsKeptWhenASwitchEndsIt) {
    const std::string runtime = GetParam();
    TestApp app;
    fs::path project = fake_project("fresh-" + runtime, model.url());
    std::string session = session_of(start(app, project, runtime), project);
    ASSERT_FALSE(session.empty());

    Engine fresh = start(app, project, runtime);
    const std::string text = "kept across the switch [scenario:plain hold=never]";
    ASSERT_EQ(prompt(fresh, project, session, text), 204);
    Engine next = start(app, project, runtime);
    ASSERT_TRUE(engine::wait_for_stopped_engines(engine::kStoppedEnginesWait));
    EXPECT_FALSE(process_alive(fresh.pid));

    json messages = messages_of(next, project, session);
    EXPECT_EQ(text_of(messages, "user"), text) << messages.dump(1);
    stop_everything(app);
}

// The text streamed so far is written when the application quits mid-reply.
TEST_P(AcceptedPrompts, AStreamingReplyKeepsItsTextWhenTheApplicationQuits) {
    const std::string runtime = GetParam();
    fs::path project = fake_project("quit-" + runtime, model.url());
    std::string session;
    {
        TestApp app;
        Engine e = start(app, project, runtime);
        session = session_of(e, project);
        ASSERT_FALSE(session.empty());
        EventStream events(e, project);
        ASSERT_EQ(prompt(e, project, session, "stream it [scenario:long hold=never holdAfter=3]"), 204);
        ASSERT_TRUE(events.wait_for("Sorting report", 180s)) << "no part of the reply streamed";
        on_run_event(app, RunEvent::exit_requested);
        EXPECT_FALSE(process_alive(e.pid));
    }
    TestApp again;
    json messages = messages_of(start(again, project, runtime), project, session);
    EXPECT_NE(text_of(messages, "assistant").find("# Sorting report"), std::string::npos) << messages.dump(1);
    stop_everything(again);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, AcceptedPrompts, ::testing::Values("direct", "tarnwell-orchestrator"),
                         [](const auto& info) { return std::string(info.param)[0] == 'd' ? "Direct" : "Orchestrator"; });

}  // namespace
}  // namespace corvina::itest
