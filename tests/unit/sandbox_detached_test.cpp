// The pure rules of detached hosts and the probe: container names for run
// ids, which run ids may reach a command line, redaction of progress
// payloads and of Docker's own output, and the probe's output cut.
#include "orchestrator/detached.h"
#include "orchestrator/probe.h"

#include <gtest/gtest.h>

namespace corvina::orchestrator {
namespace {

TEST(DetachedHost, ContainerNameForRun) {
    struct Case {
        std::string run_id, want;
    };
    std::vector<Case> cases = {
        {"sandbox-lq2x9k3m-ab12cd", "tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd"},
        {"a/b c", "tarnwell-orchestrator-a-b-c"},
        {"3f2b8c1e-9d4a-4b7e-8f00-123456789abc", "tarnwell-orchestrator-3f2b8c1e-9d4a-4b7e-8f00-"},
        {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC", "tarnwell-orchestrator-caf--"
                                                 "--"},
        {"probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc", "tarnwell-orchestrator-probe-3f2b8c1e-9d4a-4b7e"},
        {"x.y_z", "tarnwell-orchestrator-x.y_z"},
    };
    for (const auto& c : cases) EXPECT_EQ(sandbox_container_name_for_run(c.run_id), c.want) << c.run_id;
    EXPECT_EQ(std::string("probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc").size(), 42u);
}

TEST(DetachedHost, RunIdsThatMayReachACommandLine) {
    struct Case {
        std::string run_id;
        bool ok;
    };
    std::vector<Case> cases = {
        {"sandbox-lq2x9k3m-ab12cd", true}, {"probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc", true},
        {"a.b_c-1", true},                 {"-rf", false},
        {"a/b c", false},                  {"a b", false},
        {"caf\xC3\xA9", false},            {"", false},
        {"x;rm", false},                   {"--sandbox", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_run_id(c.run_id), c.ok) << c.run_id;
}

TEST(DetachedHost, RedactsSecretLookingKeysAtAnyDepth) {
    json payload = {{"hostToken", "h"},
                    {"list", json::array({json{{"Authorization", "Bearer x"}, {"keep", 1}}})},
                    {"TARNWELL_HOST_TOKEN", "t"},
                    {"OPENCODE_ENABLE_EXA", "1"},
                    {"token ", "spaced"},
                    {"Tarnwell_Token", "kept"},
                    {"nested", {{"password", {{"deep", "x"}}}, {"OPENCODE_SERVER_USERNAME", "u"}}},
                    {"VEX_API_TOKEN", "v"},
                    {"elapsedMs", 5}};
    json want = {{"hostToken", "[REDACTED]"},
                 {"list", json::array({json{{"Authorization", "[REDACTED]"}, {"keep", 1}}})},
                 {"TARNWELL_HOST_TOKEN", "[REDACTED]"},
                 {"OPENCODE_ENABLE_EXA", "1"},
                 {"token ", "[REDACTED]"},
                 {"Tarnwell_Token", "kept"},
                 {"nested", {{"password", "[REDACTED]"}, {"OPENCODE_SERVER_USERNAME", "[REDACTED]"}}},
                 {"VEX_API_TOKEN", "[REDACTED]"},
                 {"elapsedMs", 5}};
    EXPECT_EQ(redact_sensitive_json(payload), want);
    // An array under a secret key is replaced as a whole.
    EXPECT_EQ(redact_sensitive_json(json{{"token", json::array({"a", "b"})}}), json({{"token", "[REDACTED]"}}));
    EXPECT_EQ(redact_sensitive_json(json("plain")), json("plain"));
}

TEST(SandboxProbe, DockerOutputLosesSecretsBeforeThePage) {
    std::string inspect =
        R"([{"Name":"/tarnwell-orchestrator-x","Config":{"Env":["TARNWELL_TOKEN=abc","PATH=/usr/bin","TARNWELL_HOST_TOKEN=def"]},)"
        R"("Labels":{"hostToken":"ghi"}}])";
    std::string out = redact_docker_text(inspect);
    for (const char* secret : {"abc", "def", "ghi"}) EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_NE(out.find("TARNWELL_TOKEN=[REDACTED]"), std::string::npos) << out;
    EXPECT_NE(out.find("PATH=/usr/bin"), std::string::npos) << out;
    std::string logs = "2026-01-01T00:00:00Z starting with OPENCODE_SERVER_PASSWORD=s3cret and MODE=fast\n";
    EXPECT_EQ(redact_docker_text(logs),
              "2026-01-01T00:00:00Z starting with OPENCODE_SERVER_PASSWORD=[REDACTED] and MODE=fast\n");
}

TEST(SandboxProbe, OutputsAreCutAt48000Bytes) {
    std::string chinese;
    while (chinese.size() < 60000) chinese += "\xE6\x97\xA5";  // three bytes each
    CommandOutputRecord r{1, "  " + std::string(60000, 'a') + "\n", chinese};
    auto cut = cut_probe_output(r);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, std::string(48000, 'a') + "...[truncated]");
    EXPECT_EQ(cut.err.size(), 48000u + std::string("...[truncated]").size());
    EXPECT_EQ(cut.err.substr(0, 48000), chinese.substr(0, 48000));
    auto small = cut_probe_output({0, " ok \n", ""});
    EXPECT_EQ(small.out, "ok");
}

TEST(DetachedHost, AnswerLeavesSandboxKeysOutWithoutDocker) {
    DetachedHostInfo plain{"http://127.0.0.1:5", "t", std::nullopt, "h", 5, {}, {}, {}};
    json j = plain.to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tarnwellUrl", "token", "ownerToken", "hostToken", "port"}));
    EXPECT_TRUE(j["ownerToken"].is_null());
    DetachedHostInfo docker{"u", "t", "o", "h", 5, "docker", "r", "tarnwell-orchestrator-r"};
    EXPECT_EQ(docker.to_json()["sandboxContainerName"], "tarnwell-orchestrator-r");
}

}  // namespace
}  // namespace corvina::orchestrator
