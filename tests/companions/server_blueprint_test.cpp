// The tarnwell-server stand-in making OpenCode sessions from a workspace's
// template sessions, against a small in-process OpenCode that keeps sessions.
#include "server_support.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace companion_test {
namespace {

// Plays OpenCode over HTTP on a thread of its own, keeping sessions in a map, and tests
// tarnwell-server against it. A test writes a blueprint into the workspace's tarnwell.json and
// calls materialize; the server then creates sessions and posts their messages here. The results
// are checked from both sides: the server's reply and the sessions that arrived. One mutex guards
// the map, the id counter and the refusal flag, because request handlers and the test thread both
// touch them.
class SessionUpstream {
public:
    SessionUpstream() {
        m_server.Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // Refusing before the counter moves means a failed create uses up no id and leaves no
            // session behind.
            if (m_refuse_create) return companion::reply_json(res, 500, json{{"message", "no"}});
            // Ids count up from ses_1 and are not reused after forget, so a remade session can be
            // told from the lost one.
            std::string id = "ses_" + std::to_string(++m_next);
            // The directory header is kept with the session so a test can check which workspace it
            // was made for.
            m_sessions[id] = {{"title", parse(req.body)["title"]}, {"messages", json::array()},
                              {"directory", req.get_header_value("x-opencode-directory")}};
            companion::reply_json(res, 200, json{{"id", id}});
        });
        m_server.Get(R"(/session/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            bool known = m_sessions.count(req.matches[1]) > 0;
            // The id is echoed in both cases; only the status tells a known session from a lost
            // one.
            companion::reply_json(res, known ? 200 : 404, json{{"id", std::string(req.matches[1])}});
        });
        m_server.Post(R"(/session/([^/]+)/message)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            auto it = m_sessions.find(req.matches[1]);
            if (it == m_sessions.end()) return companion::reply_json(res, 404, json{{"message", "missing"}});
            // The request body is stored whole, so tests can inspect fields such as noReply and
            // parts.
            it->second["messages"].push_back(parse(req.body));
            companion::reply_json(res, 200, json{{"info", {{"role", "user"}}}});
        });
        // Binding happens before the thread starts, so the port is known as soon as the
        // constructor ends. The listen call blocks, hence the thread.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits at most 400 times 5 ms, about two seconds, for the server to accept requests.
        for (int i = 0; i < 400 && !m_server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~SessionUpstream() {
        // Stopping makes the blocked listen call return; joining first would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Returns a copy taken under the lock, or JSON null for an unknown id.
    json session(const std::string& id) {
        std::lock_guard lock(m_mutex);
        return m_sessions.count(id) ? m_sessions[id] : json(nullptr);
    }
    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_sessions.size();
    }
    // Stands for a session deleted on OpenCode's side while the server still has it on record.
    void forget(const std::string& id) {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(id);
    }
    void refuse_create(bool refuse) {
        std::lock_guard lock(m_mutex);
        m_refuse_create = refuse;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, json> m_sessions;
    int m_next = 0;
    bool m_refuse_create = false;
};

// Four templates that yield two sessions. The first has no id, padded text and a blank message;
// the second carries the open flag; the third has neither title nor messages; the fourth repeats
// an id already used.
const json blueprint = {
    {"sessions",
     json::array({
         json{{"title", " Welcome "}, {"messages", json::array({json{{"role", "USER"}, {"text", " hi "}}, json{{"text", "hello there"}}, json{{"role", "user"}, {"text", "  "}}})}},
         json{{"id", "tour"}, {"title", "Tour"}, {"openOnFirstLoad", true}},
         json{{"id", "empty"}},
         json{{"id", "tour"}, {"title", "Second tour with a repeated id"}},
     })},
    {"emptyState", {{"title", "Start here"}}},
};

// Folds the HTTP status into the reply body so a test can check both through one value. A
// transport failure gives an object without a status, which fails the caller's check instead of
// reading a missing response.
json materialize(ServerRun& s, const std::string& w) {
    auto res = s.post("/workspace/" + w + "/blueprint/sessions/materialize", json::object());
    if (!res) return json{{"transport", "failed"}};
    json body = parse(res->body);
    body["status"] = res->status;
    return body;
}

TEST(TarnwellServerBlueprint, MaterialisesTemplateSessionsOnceAndRemakesLostOnes) {
    SessionUpstream upstream;
    ServerRun s("blueprint", upstream.url());
    std::string w = s.id_of(s.ws_a);
    write_text(s.ws_a / ".opencode" / "tarnwell.json", json{{"version", 1}, {"blueprint", blueprint}}.dump());

    json first = materialize(s, w);
    ASSERT_EQ(first["status"], 200) << first.dump();
    EXPECT_EQ(first["created"], 2);
    EXPECT_EQ(first["existing"], 0);
    ASSERT_EQ(first["items"].size(), 2u) << "the empty template and the repeated id make no session";
    // A template without an id is named by its position, counted from 1.
    EXPECT_EQ(first["items"][0]["templateId"], "template-session-1");
    EXPECT_EQ(first["items"][1]["templateId"], "tour");
    std::string welcome = first["items"][0]["sessionId"];
    std::string tour = first["items"][1]["sessionId"];
    EXPECT_EQ(first["openSessionId"], tour) << "the session flagged to open on first load";

    json made = upstream.session(welcome);
    // Outer spaces are trimmed from titles and texts, and the message holding only spaces is
    // dropped, leaving two of three.
    EXPECT_EQ(made["title"], "Welcome");
    EXPECT_EQ(made["directory"], s.ws_a.string());
    ASSERT_EQ(made["messages"].size(), 2u);
    EXPECT_EQ(made["messages"][0]["noReply"], true) << "the model is not asked to answer";
    EXPECT_EQ(made["messages"][0]["parts"][0]["text"], "hi");
    EXPECT_EQ(made["messages"][1]["parts"][0]["text"], "hello there");

    // The config reply shows the record merged into the blueprint, although the workspace file
    // itself does not hold it.
    json config = parse(s.get("/workspace/" + w + "/config")->body);
    json shown = config["tarnwell"]["blueprint"]["materialized"]["sessions"];
    EXPECT_EQ(shown["items"], first["items"]);
    EXPECT_EQ(shown["hydratedAt"], first["hydratedAt"]);
    EXPECT_EQ(parse(read_text(s.ws_a / ".opencode" / "tarnwell.json"))["blueprint"].count("materialized"), 0u)
        << "the record stays out of the workspace";
    EXPECT_TRUE(fs::exists(s.box.dir("server-data") / "blueprints" / (w + ".json")));

    json again = materialize(s, w);
    EXPECT_EQ(again["created"], 0);
    EXPECT_EQ(again["existing"], 2);
    EXPECT_EQ(upstream.count(), 2u);

    // Only the lost session is made again, and it keeps its place in items. The counter stood at
    // 2, so the new one is ses_3.
    upstream.forget(welcome);
    json remade = materialize(s, w);
    EXPECT_EQ(remade["created"], 1);
    EXPECT_EQ(remade["existing"], 1);
    EXPECT_NE(remade["items"][0]["sessionId"], welcome);
    EXPECT_EQ(remade["items"][1]["sessionId"], tour);

    // The upstream lives in the test process and keeps its sessions, so only the server's own
    // memory is lost here.
    s.restart(upstream.url());
    json after_restart = materialize(s, w);
    EXPECT_EQ(after_restart["existing"], 2) << "the record lasts across restarts";
    EXPECT_EQ(upstream.count(), 2u) << "nothing made twice";
}

TEST(TarnwellServerBlueprint, FailuresAndOddBlueprintsLoseNothing) {
    SessionUpstream upstream;
    ServerRun s("blueprint-faults", upstream.url());
    std::string w = s.id_of(s.ws_a);
    std::string b = s.id_of(s.ws_b);

    json none = materialize(s, w);
    EXPECT_EQ(none["status"], 200) << "a workspace without a blueprint has nothing to prepare";
    EXPECT_EQ(none["created"], 0);
    EXPECT_TRUE(none["openSessionId"].is_null());

    // Here sessions is an object with a key "a", not an array, and it is treated as having no
    // templates.
    write_text(s.ws_b / ".opencode" / "tarnwell.json", json{{"version", 1}, {"blueprint", {{"sessions", {{"a", 1}}}}}}.dump());
    EXPECT_EQ(materialize(s, b)["created"], 0) << "sessions that are not a list";

    write_text(s.ws_a / ".opencode" / "tarnwell.json", "{ not json");
    // A file that does not parse is reported and left byte for byte as it was, so the user's text
    // is not overwritten.
    EXPECT_EQ(materialize(s, w)["status"], 422);
    EXPECT_EQ(read_text(s.ws_a / ".opencode" / "tarnwell.json"), "{ not json");

    write_text(s.ws_a / ".opencode" / "tarnwell.json", json{{"version", 1}, {"blueprint", blueprint}}.dump());
    upstream.refuse_create(true);
    json refused = materialize(s, w);
    // The upstream's 500 reaches the caller as a 502 with its own code.
    EXPECT_EQ(refused["status"], 502);
    EXPECT_EQ(refused["code"], "materialize_failed");
    upstream.refuse_create(false);
    // Both count as created on the retry, so the failed attempt left nothing recorded as existing.
    EXPECT_EQ(materialize(s, w)["created"], 2);

    write_text(s.box.dir("server-data") / "blueprints" / (w + ".json"), "garbage");
    json config = parse(s.get("/workspace/" + w + "/config")->body);
    EXPECT_EQ(config["tarnwell"]["blueprint"].count("materialized"), 0u) << "an unreadable record shows as not prepared";

    // This server is started without an upstream URL, so a valid blueprint still has nowhere to
    // go.
    ServerRun offline("blueprint-offline");
    write_text(offline.ws_a / ".opencode" / "tarnwell.json", json{{"version", 1}, {"blueprint", blueprint}}.dump());
    EXPECT_EQ(materialize(offline, offline.id_of(offline.ws_a))["status"], 502) << "no OpenCode to make sessions in";
}

}  // namespace
}  // namespace companion_test
