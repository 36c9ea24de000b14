// Orchestrator records, files, start deadline, daemon command line and the
// status composed without a daemon.
#include "lib/app.h"
#include "orchestrator/manager.h"
#include "orchestrator/records.h"
#include "orchestrator/status.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvina::orchestrator {
namespace {

namespace fs = std::filesystem;

// Parsing and the lower limit are separate steps: "999" parses as 999, but as the variable's value
// it gives the default of 180000, while "1000" is used as it is.
TEST(OrchestratorStartTimeout, ParsesDigitsWithOnePlusAndFallsBackBelow1000) {
    struct Case {
        // Optional, so that an unset variable is a case apart from an empty one; both parse to
        // nothing.
        std::optional<std::string> text;
        // The largest uint64_t is 18446744073709551615. The long row of nines goes beyond it and
        // must give nothing, not a wrapped number.
        std::optional<uint64_t> parsed;
    } cases[] = {
        {"999", 999}, {"letters", std::nullopt}, {"-5", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
        {" +2500 ", 2500}, {"1000", 1000}, {std::nullopt, std::nullopt}, {"++1", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(parse_orchestrator_start_timeout(c.text), c.parsed) << c.text.value_or("<unset>");
    struct Env {
        const char* value;
        uint64_t deadline;
    } envs[] = {{"999", 180000}, {"abc", 180000}, {" +2500 ", 2500}, {"1000", 1000}, {"", 180000}};
    // The variable changes from round to round, so the deadline has to be worked out on each call
    // and not kept from the first.
    for (auto& e : envs) {
        ::setenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS", e.value, 1);
        // Non-fatal, so that a mismatch still lets the loop end and the variable be unset for
        // later tests.
        EXPECT_EQ(orchestrator_start_deadline_ms(), e.deadline) << e.value;
    }
    ::unsetenv("TARNWELL_ORCHESTRATOR_START_TIMEOUT_MS");
}

TEST(OrchestratorRecords, StateFileReadsStrictly) {
    const std::string daemon = R"("daemon":{"pid":1,"port":2,"baseUrl":"http://127.0.0.1:2","startedAt":3})";
    // Unknown keys are ignored at both levels ("extra", "more"), and a sidecar needs no more than
    // its dir. A missing daemon field, a negative version and port 70000, above the 16-bit limit
    // of 65535, are refused.
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {"{" + daemon + "}", true},
        {R"({"daemon":{"pid":1,"port":2,"baseUrl":"x"}})", false},             // startedAt missing
        {R"({"opencode":{"pid":1,"port":70000,"baseUrl":"x","startedAt":1}})", false},
        {R"({"extra":1,"sidecar":{"dir":"d","more":true}})", true},
        {R"({"activeId":"a","activeId":"b"})", false},                          // a key twice
        {R"({"workspaces":[{"id":"1","name":"n","path":"/p"}]})", false},        // workspaceType missing
        {R"({"version":-1})", false},
        {"not json", false},
    };
    for (auto& c : cases) {
        auto doc = parse_json_strict(c.text);
        // A text has to pass both the strict parser and the state reader; a refusal by either
        // counts the same here.
        bool reads = doc && read_state_file(*doc).ok();
        EXPECT_EQ(reads, c.reads) << c.text;
    }
    auto empty = read_state_file(json::object());
    ASSERT_TRUE(empty);
    // All sections are optional, but workspaces is filled in as an empty array, so users of the
    // state can loop over it without a null check.
    EXPECT_EQ((*empty)["workspaces"], json::array());
    auto sidecar = read_state_file(json::parse(R"({"sidecar":{"dir":"d"}})"));
    // Only dir was given, yet the section comes back with its full set of seven keys;
    // allowExternal is one of those filled with null.
    EXPECT_EQ((*sidecar)["sidecar"].size(), 7u);
    EXPECT_EQ((*sidecar)["sidecar"]["allowExternal"], nullptr);
}

TEST(OrchestratorRecords, AuthFileIsPrivateAndReadsBack) {
    // The "data" folder is not made here, so the writer has to create it, and its mode is checked
    // along with the file's.
    fs::path dir = testing::fresh_dir("orch") / "data";
    ASSERT_TRUE(write_orchestrator_auth(dir.string(), std::nullopt, std::nullopt, "/project"));
    fs::path file = dir / kAuthFileName;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto auth = parse_orchestrator_auth_file(testing::read_file(file));
    ASSERT_TRUE(auth);
    EXPECT_EQ((*auth)["opencodeUsername"], nullptr);
    EXPECT_EQ((*auth)["projectDir"], "/project");
    // The caller passes no time; the writer adds it. It differs on each run, so only its type is
    // checked.
    EXPECT_TRUE((*auth)["updatedAt"].is_number_unsigned());
    // projectDir alone is enough to read the file, but it must be a string.
    EXPECT_TRUE(parse_orchestrator_auth_file(R"({"projectDir":"/p"})"));
    EXPECT_FALSE(parse_orchestrator_auth_file(R"({"projectDir":3})"));
}

TEST(OrchestratorRecords, ResponsesOfTheWorkspaceRequests) {
    auto w = parse_orchestrator_workspace_response(R"({"workspace":{"id":"w1","name":"n","path":"/p","workspaceType":"local"}})");
    ASSERT_TRUE(w) << w.error();
    // Four fields were sent and eight come back: those the daemon left out, such as createdAt, are
    // filled with null.
    EXPECT_EQ(w->size(), 8u);
    EXPECT_EQ((*w)["createdAt"], nullptr);
    auto bad = parse_orchestrator_workspace_response("{}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Failed to read JSON: ", 0), 0u);
    // Compares the value itself, because "disposed": false is a successful answer and not a failed
    // parse.
    EXPECT_EQ(parse_orchestrator_dispose_response(R"({"disposed":false})").value(), false);
    EXPECT_FALSE(parse_orchestrator_dispose_response(R"({"disposed":"no"})"));
}

TEST(OrchestratorStatus, WithoutAStateFileReportsTheLastErrorAndNoSections) {
    fs::path dir = testing::fresh_dir("orch-status");
    json s = fetch_orchestrator_status(dir.string(), std::string("tail"));
    // Collects the keys in iteration order. The wanted order is not alphabetical, so this holds
    // only while json keeps insertion order.
    std::vector<std::string> keys;
    for (auto& [k, v] : s.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "dataDir", "daemon", "opencode", "cliVersion", "sidecar",
                                              "binaries", "activeId", "workspaceCount", "workspaces", "lastError"}));
    EXPECT_EQ(s["running"], false);
    EXPECT_EQ(s["workspaceCount"], 0);
    // With no daemon to ask, the text handed in by the caller becomes the last error.
    EXPECT_EQ(s["lastError"], "tail");

    // A daemon that no longer listens: its sections stay, the error is the client's.
    testing::write_file(dir / kStateFileName,
                        R"({"daemon":{"pid":1,"port":1,"baseUrl":"http://127.0.0.1:1","startedAt":3},"activeId":"  "})");
    s = fetch_orchestrator_status(dir.string(), std::string("tail"));
    EXPECT_EQ(s["running"], false);
    EXPECT_EQ(s["daemon"]["port"], 1);
    // An activeId of blanks counts as none.
    EXPECT_EQ(s["activeId"], nullptr);
    // The client's wording depends on the system, so it only has to differ from "tail" and be a
    // string; null would pass the first check alone.
    EXPECT_NE(s["lastError"], "tail");
    EXPECT_TRUE(s["lastError"].is_string());
}

// An application whose companion folder holds a program of that name.
class CompanionFolderApp : public HeadlessApp {
public:
    fs::path folder = testing::fresh_dir("companions");
    // The command builder looks for the program here, so it finds the script written by the test
    // rather than an installed one.
    std::optional<fs::path> resource_dir() override { return folder; }
};

TEST(OrchestratorDaemon, CommandLineEnvironmentAndRefusedValues) {
    CompanionFolderApp app;
    testing::write_file(app.folder / "tarnwell-orchestrator", "#!/bin/sh\n");
    fs::permissions(app.folder / "tarnwell-orchestrator", fs::perms::owner_all);
    OrchestratorDaemonOptions o;
    o.data_dir = "/data";
    o.daemon_port = 4000;
    o.opencode_bin = "/bin/opencode";
    o.opencode_workdir = "/project";
    o.opencode_username = "user";
    // Blank values count as not given: the password gets no environment entry and cors no
    // argument.
    o.opencode_password = " ";
    o.cors = "  ";
    auto spec = orchestrator_daemon_command(app, o);
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(spec->program, app.folder / "tarnwell-orchestrator");
    // The whole list is compared, so an extra or misplaced argument fails too. The user name is
    // not in it: it travels in the environment, checked below.
    EXPECT_EQ(spec->args, (std::vector<std::string>{"daemon", "run", "--data-dir", "/data", "--daemon-host",
                                                    "127.0.0.1", "--daemon-port", "4000", "--opencode-bin",
                                                    "/bin/opencode", "--opencode-host", "127.0.0.1",
                                                    "--opencode-workdir", "/project", "--allow-external"}));
    auto has = [&](const std::string& entry) {
        return std::find(spec->env.begin(), spec->env.end(), entry) != spec->env.end();
    };
    EXPECT_TRUE(has("TARNWELL_OPENCODE_USERNAME=user"));
    EXPECT_FALSE(has("TARNWELL_OPENCODE_PASSWORD= "));
    EXPECT_TRUE(has("TARNWELL_INTERNAL_ALLOW_OPENCODE_CREDENTIALS=1"));
    // Passed on, this value could be read as an option instead of a folder. The other settings are
    // unchanged, so the refusal comes from this one.
    o.opencode_workdir = "-rf";
    auto refused = orchestrator_daemon_command(app, o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The project folder must not start with \"-\": -rf");
}

}  // namespace
}  // namespace corvina::orchestrator
