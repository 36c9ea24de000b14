// The tarnwell-server stand-in's scheduled jobs (kept on disk, run through
// OpenCode) and its messaging router side (identities, bindings, WeChat
// sign-in, outbox).
#include "server_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace companion_test {
namespace {

// A request that got no answer has a null Result, which becomes JSON null here instead of being
// dereferenced, so the comparison in the test fails. The status is not looked at: an error's body
// is parsed and returned like a good one.
json body_of(const httplib::Result& res) { return res ? parse(res->body) : json(nullptr); }

// OpenCode as far as a scheduled run needs it: a session, then one prompt
// answered with a text part that repeats the prompt.
class PromptUpstream {
public:
    PromptUpstream() {
        m_server.Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
            // Taken from the session request, not from the prompt: it is the folder the server
            // names for the run, and the test compares it with ws_a once the runs are done.
            m_directory = req.get_header_value("x-opencode-directory");
            res.set_content(R"({"id":"ses_1"})", "application/json");
        });
        m_server.Post("/session/ses_1/message", [](const httplib::Request& req, httplib::Response& res) {
            // Only the first part's text is used. The prompt 整理日报。 comes back as "Answered:
            // 整理日报。", so finding that text in a stored run shows that the prompt went out and the
            // answer came back.
            auto prompt = parse(req.body)["parts"][0]["text"].get<std::string>();
            json answer = {{"info", {{"id", "msg_1"}}}, {"parts", json::array({json{{"type", "text"}, {"text", "Answered: " + prompt}}})}};
            res.set_content(answer.dump(), "application/json");
        });
        // Bound before the thread starts, so m_port is set when the constructor returns and url()
        // can go straight into a ServerRun.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~PromptUpstream() {
        // stop() makes listen_after_bind() return. Without it join() would wait forever, and
        // destroying a thread that is still joinable ends the process.
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string directory() const { return m_directory; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_directory;
};

// Calls probe about every 50 ms until it returns true or the limit has passed. The limit is
// checked only between calls, so a slow probe can run past it, and after the last sleep there is
// no further try.
template <class F>
bool eventually(F probe, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The steady clock is used because a change of the system time would stretch or cut the wait.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (probe()) return true;
    return false;
}

TEST(TarnwellServerScheduler, RunNowRecordsTheRunAndItsLogAndPagesTheHistory) {
    PromptUpstream upstream;
    ServerRun s("scheduler", upstream.url());
    std::string base = "/workspace/" + s.id_of(s.ws_a) + "/scheduler";
    EXPECT_EQ(body_of(s.get(base + "/status")), (json{{"ready", false}, {"state", "not_enabled"}}));
    // The state turns from not_enabled to ready with no restart in between, so the server has to
    // look at the workspace's opencode.json again for the second request.
    write_text(s.ws_a / "opencode.json", R"({"plugin": ["file:///opt/corvina/sidecars/plugins/tidewatch"]})");
    EXPECT_EQ(body_of(s.get(base + "/status")), (json{{"ready", true}, {"state", "ready"}}));

    // Each row breaks one rule and keeps the rest valid, so a 400 points at that rule: a name that
    // climbs out of its folder, hour 25, four schedule fields instead of five, a blank prompt, and
    // the sandbox's root as the work folder instead of the workspace.
    const json bad[] = {
        {{"name", "../escape"}, {"schedule", "0 9 * * 1"}, {"prompt", "p"}},
        {{"name", "job"}, {"schedule", "0 25 * * 1"}, {"prompt", "p"}},
        {{"name", "job"}, {"schedule", "0 9 * *"}, {"prompt", "p"}},
        {{"name", "job"}, {"schedule", "0 9 * * 1"}, {"prompt", " "}},
        {{"name", "job"}, {"schedule", "0 9 * * 1"}, {"prompt", "p"}, {"workdir", s.box.root().string()}},
    };
    for (const auto& body : bad) EXPECT_EQ(s.post(base + "/jobs", body)->status, 400) << body.dump();

    json job = {{"name", "corvina-job-1"}, {"schedule", "5 7 * * 1,3,5"}, {"prompt", "整理日报。"},
                {"run", {{"prompt", "整理日报。"}, {"title", "日报"}}}};
    ASSERT_EQ(s.post(base + "/jobs", job)->status, 200);
    // The same name again is a conflict, not an overwrite.
    EXPECT_EQ(s.post(base + "/jobs", job)->status, 409);
    // The job is the job file other scheduler tools read, under the home folder.
    fs::path job_file = s.box.root() / "home/.config/opencode/scheduler/scopes" / s.id_of(s.ws_a) / "jobs/corvina-job-1.json";
    // Read from the disk and not through the API, because the file's place and its keys are what
    // other programs depend on.
    json stored = parse(read_text(job_file));
    EXPECT_EQ(stored["scopeId"], s.id_of(s.ws_a));
    EXPECT_EQ(stored["workdir"], s.ws_a.string()) << "a job made without a folder works in the workspace's";
    for (const char* key : {"slug", "name", "schedule", "createdAt"}) EXPECT_TRUE(stored[key].is_string()) << key;
    // The patch carries the schedule alone. Index 0 in the next check is this job only because
    // none of the refused bodies above was stored.
    ASSERT_EQ(s.patch(base + "/jobs/corvina-job-1", json{{"schedule", "0 */2 * * *"}})->status, 200);
    EXPECT_EQ(body_of(s.get(base + "/jobs"))["items"][0]["schedule"], "0 */2 * * *");

    // The POST answers while the run is still going, so its outcome is polled from the job's
    // lastRunStatus. Three runs are made because the pages below hold two: one full page and a
    // rest.
    for (int i = 0; i < 3; ++i) {
        auto run = s.post(base + "/jobs/corvina-job-1/run", json::object());
        ASSERT_EQ(run->status, 200) << run->body;
        EXPECT_EQ(body_of(run)["run"]["status"], "running");
        ASSERT_TRUE(eventually([&] { return body_of(s.get(base + "/jobs"))["items"][0]["lastRunStatus"] == "success"; }));
    }
    EXPECT_EQ(upstream.directory(), s.ws_a.string()) << "the run works in the workspace folder";
    // With 3 runs and limit 2, offset 0 gives 2 runs, hasMore true and nextOffset 0 + 2 = 2.
    // Offset 2 gives the 1 run left, hasMore false and a null nextOffset, so a client can follow
    // nextOffset until it is null.
    json first = body_of(s.get(base + "/jobs/corvina-job-1/runs?limit=2&offset=0"));
    EXPECT_EQ(first["total"], 3);
    EXPECT_EQ(first["runs"].size(), 2u);
    EXPECT_EQ(first["hasMore"], true);
    EXPECT_EQ(first["nextOffset"], 2);
    EXPECT_EQ(first["runs"][0]["resultContent"], "Answered: 整理日报。");
    json last = body_of(s.get(base + "/jobs/corvina-job-1/runs?limit=2&offset=2"));
    EXPECT_EQ(last["runs"].size(), 1u);
    EXPECT_EQ(last["hasMore"], false);
    EXPECT_TRUE(last["nextOffset"].is_null());
    // Different ids show that the second page does not repeat the first one's leading run.
    EXPECT_NE(first["runs"][0]["runId"], last["runs"][0]["runId"]);

    std::string log = body_of(s.get(base + "/jobs/corvina-job-1/logs?lines=500"))["content"];
    // The log's heading carries the same startedAt string as the run's record, so a run can be
    // found in the log by it.
    std::string started = first["runs"][0]["startedAt"];
    EXPECT_NE(log.find("=== Tarnwell automation run " + started + " ==="), std::string::npos) << log;
    EXPECT_NE(log.find("Answered: 整理日报。"), std::string::npos);
    std::string tail = body_of(s.get(base + "/jobs/corvina-job-1/logs?lines=1"))["content"];
    // One newline means one whole line with its ending.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << tail;
    // The tail has to be the very end of the longer log. The size test comes first because the
    // subtraction is unsigned: a tail longer than the log would wrap around and make compare()
    // throw.
    EXPECT_TRUE(log.size() > tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0);

    // The outcome is written back into the job file as well, and a run asked for through the /run
    // route counts as "manual".
    EXPECT_EQ(parse(read_text(job_file))["lastRunExitCode"], 0);
    EXPECT_EQ(parse(read_text(job_file))["lastRunSource"], "manual");

    // Another program removes the job file: the job is gone, and a new job of
    // the same name starts without the old one's runs.
    fs::remove(job_file);
    // The server was not told of the removal and was not restarted, so the list has to follow the
    // files on disk and not a copy in memory.
    EXPECT_TRUE(body_of(s.get(base + "/jobs"))["items"].empty());
    // A job that does not exist gives 404, while an existing job without runs gives a total of 0,
    // as the new job shows below.
    EXPECT_EQ(s.get(base + "/jobs/corvina-job-1/runs")->status, 404);
    ASSERT_EQ(s.post(base + "/jobs", job)->status, 200);
    EXPECT_EQ(body_of(s.get(base + "/jobs/corvina-job-1/runs"))["total"], 0);
    EXPECT_EQ(body_of(s.get(base + "/jobs/corvina-job-1/logs"))["content"], "");

    // This time the job goes through the API, which has to remove the file too.
    ASSERT_EQ(s.del(base + "/jobs/corvina-job-1")->status, 200);
    EXPECT_FALSE(fs::exists(job_file));
    EXPECT_EQ(s.get(base + "/jobs/corvina-job-1/runs")->status, 404);
    EXPECT_TRUE(body_of(s.get(base + "/jobs"))["items"].empty());
}

TEST(TarnwellServerMessaging, IdentitiesKeepTheirSecretsAndMessagesReachTheOutbox) {
    ServerRun s("messaging");
    std::string w = s.id_of(s.ws_a);
    std::string base = "/workspace/" + w + "/relaywick";
    EXPECT_EQ(s.post(base + "/identities/feishu", json{{"appId", "cli_a"}})->status, 400) << "a new identity needs a secret";
    json made = body_of(s.post(base + "/identities/feishu", json{{"appId", "cli_a"}, {"appSecret", "first-secret"}}));
    std::string id = made["item"]["id"];
    // Naming the id updates that identity in place, so the list still holds one item. The body
    // leaves appSecret out, which must keep the stored secret; the state file is searched for it
    // below.
    ASSERT_EQ(s.post(base + "/identities/feishu", json{{"id", id}, {"appId", "cli_b"}})->status, 200);
    json listed = body_of(s.get(base + "/identities/feishu"));
    ASSERT_EQ(listed["items"].size(), 1u);
    EXPECT_EQ(listed["items"][0]["appId"], "cli_b");
    // The whole answer is searched, not one field. The search is case-sensitive: it finds the
    // value first-secret, but a key spelled appSecret would not match.
    EXPECT_EQ(listed.dump().find("secret"), std::string::npos) << "no answer carries a secret";
    fs::path state = s.box.root() / "server-data" / "relaywick" / (w + ".json");
    EXPECT_NE(read_text(state).find("first-secret"), std::string::npos) << "the stored secret stays";
    // Only the group and other bits are tested here, so the owner's bits are free. The folder
    // below must be exactly 0700.
    EXPECT_EQ(fs::status(state).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // The folder of the secrets is private too, not only the file.
    EXPECT_EQ(fs::status(state.parent_path()).permissions() & fs::perms::mask, fs::perms::owner_all);

    json login = body_of(s.post(base + "/identities/wechat/login/start", json{{"force", true}}))["wechat"];
    std::string key = login["sessionKey"];
    EXPECT_NE(login["qrcodeUrl"].get<std::string>().find(key), std::string::npos);
    // Nobody has scanned yet, so the wait runs out after 100 ms and answers connected false. The
    // session stays usable: the same key is waited on again below.
    EXPECT_EQ(body_of(s.post(base + "/identities/wechat/login/wait", json{{"sessionKey", key}, {"timeoutMs", 100}}))["wechat"]["connected"], false);
    // The scan comes from a second thread because the wait request blocks this one. The server
    // therefore has to take the scan while it still holds the wait open.
    std::thread phone([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.post(base + "/identities/wechat/login/scan", json{{"sessionKey", key}});
    });
    json waited = body_of(s.post(base + "/identities/wechat/login/wait", json{{"sessionKey", key}, {"timeoutMs", 10000}}));
    // Joined before the checks, as the lambda uses s and key by reference.
    phone.join();
    EXPECT_EQ(waited["wechat"]["connected"], true);
    EXPECT_EQ(body_of(s.get(base + "/identities/wechat"))["items"].size(), 1u);

    // No dingtalk identity was made, so nothing is sent and the answer's reason says why.
    json refused = body_of(s.post(base + "/send", json{{"channel", "dingtalk"}, {"text", "hi"}, {"peerId", "p"}}));
    EXPECT_EQ(refused["sent"], 0);
    EXPECT_FALSE(refused["reason"].is_null());
    // autoBind stores ou_1 as the channel's peer. The next message names no peer and must still
    // reach ou_1.
    json sent = body_of(s.post(base + "/send", json{{"channel", "feishu"}, {"text", "hello"}, {"peerId", "ou_1"}, {"autoBind", true}}));
    EXPECT_EQ(sent["sent"], 1);
    EXPECT_EQ(sent["attempted"], 1);
    json rebound = body_of(s.post(base + "/send", json{{"channel", "feishu"}, {"text", "again"}}));
    EXPECT_EQ(rebound["peerId"], "ou_1") << "the auto-bound peer routes the next message";
    // One JSON object per line, written without spaces after the colons, which the searched text
    // relies on.
    std::string outbox = read_text(s.box.root() / "server-data" / "relaywick" / (w + "-outbox.jsonl"));
    EXPECT_NE(outbox.find("\"text\":\"hello\""), std::string::npos);
    EXPECT_NE(outbox.find("\"text\":\"again\""), std::string::npos);
    // Still one binding after two messages: the second used the first one's.
    EXPECT_EQ(body_of(s.get(base + "/bindings?channel=feishu"))["items"].size(), 1u);
    EXPECT_EQ(s.get(base + "/health")->status, 503) << "no router is configured";
}

// Relaywick's health port answering what the test scripts.
class HealthUpstream {
public:
    HealthUpstream() {
        m_server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
            // The handler runs on the server's thread while the test calls answer(). The shared
            // lock keeps a request from seeing a new status with an old body.
            std::lock_guard lock(m_mutex);
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HealthUpstream() { stop(); }
    void answer(int status, std::string body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    void stop() {
        m_server.stop();
        // The test may stop the router itself before the destructor does so again; the joinable()
        // check keeps the second call from joining a finished thread twice.
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_port = 0;
    int m_status = 200;
    std::string m_body;
};

// The server-wide route relays the router's answer as it is; the workspace's
// route adds its own view to a good answer and relays any other object.
TEST(TarnwellServerMessaging, RelaywickHealthIsRelayedAndAWorkspaceAddsItsView) {
    // Has to come first, because its port goes into the server's environment.
    HealthUpstream router;
    ServerRun s("relaywick-health", "", {{"RELAYWICK_HEALTH_PORT", std::to_string(router.port())}});
    std::string own = "/workspace/" + s.id_of(s.ws_a) + "/relaywick/health";
    struct Case {
        int status;
        std::string body;
        int want_server, want_workspace;
    };
    // The last row sets the two routes apart: [1] is valid JSON, so the server-wide route relays
    // it with 200, but it is no object the workspace's view could be added to, so that route gives
    // 502.
    for (const Case& c : std::vector<Case>{
             {200, R"({"ok":true})", 200, 200},
             {500, R"({"ok":false,"error":"down"})", 500, 500},
             {200, "not json", 502, 502},
             {200, "[1]", 200, 502},
         }) {
        router.answer(c.status, c.body);
        auto server = s.get("/relaywick/health");
        auto workspace = s.get(own);
        ASSERT_TRUE(server && workspace) << c.body;
        EXPECT_EQ(server->status, c.want_server) << c.body;
        EXPECT_EQ(workspace->status, c.want_workspace) << c.body;
        if (c.want_server == 502) {
            EXPECT_EQ(parse(server->body)["code"], "relaywick_invalid") << c.body;
        } else {
            // Compared as parsed JSON, so spacing and key order do not matter.
            EXPECT_EQ(parse(server->body), parse(c.body));
        }
        // A workspace answer of 200 is not compared here, since it holds more than the router
        // sent; the view is checked after the loop.
        if (c.want_workspace == 502) {
            EXPECT_EQ(parse(workspace->body)["code"], "relaywick_invalid") << c.body;
        } else if (c.want_workspace == 500) {
            EXPECT_EQ(parse(workspace->body), parse(c.body));
        }
    }
    // The system chose the router's real port, so a healthPort of 1 in the view can only come from
    // this body: the added view must not replace the router's own fields.
    router.answer(200, R"({"ok":true,"healthPort":1})");
    json view = body_of(s.get(own));
    EXPECT_EQ(view["ok"], true);
    EXPECT_EQ(view["healthPort"], 1);
    // These two come from the workspace's side. It has no feishu identity and has received
    // nothing.
    EXPECT_EQ(view["channels"]["feishu"], false);
    EXPECT_EQ(view["activity"]["inboundToday"], 0);

    // A router that cannot be reached gives 503 on both routes, unlike the 502 for one that
    // answers nonsense.
    router.stop();
    // The braced list needs one element type, so the literal is wrapped to match own.
    for (const std::string& path : {std::string("/relaywick/health"), own}) {
        auto res = s.get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 503) << path;
        EXPECT_EQ(parse(res->body)["code"], "relaywick_unavailable") << path;
    }
}

}  // namespace
}  // namespace companion_test
