// opencode_mcp_auth against the scriptable fake `opencode`: the program is
// run with exactly "mcp auth NAME", in the canonical project folder, with
// /dev/null as its input; only inside an authorised root; stopped with its
// whole process group at its deadline; and never holding up the commands
// queued behind it.
#include "lib/command_queue.h"
#include "opencode/mcp_auth.h"
#include "support.h"
#include "support/test_env.h"
#include "unit/scoped_env.h"
#include "workspace/state.h"
#include "workspace/tarnwell_config.h"

#include <gtest/gtest.h>

#include <future>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;

// Each test gets a new folder tree, its own app and OPENCODE_BIN_PATH pointing at the fake. A test
// first lists workspaces, which decides the authorised roots, then scripts the fake with
// use_fake_script, calls the command, and reads back through record() what the fake noted about
// its run. The order matters: roots and script must be in place before the call.
class McpAuth : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::fresh_dir("mcp");
        root = dir / "r" / "a";
        fs::create_directories(root / "project");
        // The path of "ab" starts with the same characters as the root "a", so a check that merely
        // compared string prefixes would let it in. RefusalsRunNothing relies on this folder.
        fs::create_directories(dir / "r" / "ab");
        bin.emplace("OPENCODE_BIN_PATH", fake_opencode().c_str());
        list_workspaces({});  // the list is shared by the tests of this program
    }
    // Lists one local workspace per folder; a non-empty `roots` is written as
    // its authorised roots.
    void list_workspaces(const std::vector<std::pair<fs::path, std::vector<std::string>>>& entries) {
        // The state starts empty on each call, so what is saved holds just the given entries, and
        // an empty list leaves nothing authorised.
        workspace::WorkspaceState state;
        for (auto& [path, roots] : entries) {
            workspace::WorkspaceInfo w;
            w.id = workspace::stable_workspace_id(path.string());
            w.name = path.filename();
            w.path = path.string();
            w.preset = "starter";
            state.workspaces.push_back(w);
            // With no roots given, no config is written here, and the command then takes the
            // workspace's own folder as its root.
            if (!roots.empty()) {
                workspace::WorkspaceTarnwellConfig c;
                c.authorized_roots = roots;
                // A failing ASSERT_TRUE returns from this helper only; the calling test goes on,
                // so look for this failure first when later checks fail too.
                ASSERT_TRUE(workspace::save_workspace_config(path, c).ok());
            }
        }
        ASSERT_TRUE(workspace::save_workspace_state(app, state).ok());
    }
    // Returns what the fake wrote about its n-th run, counted from 0. A file that is absent or not
    // yet complete JSON gives nullopt instead of an exception, which lets tests poll this while
    // the fake is still starting.
    std::optional<json> record(int n) {
        fs::path p = dir / "runs" / ("mcp-" + std::to_string(n) + ".json");
        if (!fs::exists(p)) return std::nullopt;
        auto doc = json::parse(testing::read_file(p), nullptr, false);
        return doc.is_discarded() ? std::nullopt : std::optional<json>(doc);
    }
    TestApp app;
    fs::path dir, root;
    std::optional<ScopedEnv> bin;
};

TEST_F(McpAuth, RunsTheRealCommandLineInTheProjectWithNoInput) {
    fs::path ws = dir / "ws";
    fs::create_directories(ws);
    list_workspaces({{ws, {root.string()}}});
    // The link lies outside the authorised root and its target inside, so the call passes only if
    // the folder is resolved before it is compared with the roots.
    fs::create_directory_symlink(root / "project", dir / "via-link");
    use_fake_script(dir, json::array(), {{"mcpStdout", "signed in\n"}, {"mcpStderr", "note\n"}, {"mcpExit", 0}});

    auto r = call_ok(app, "opencode_mcp_auth",
                     {{"projectDir", "  " + (dir / "via-link").string() + "  "}, {"serverName", " my_server-1 "}});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r, (json{{"ok", true}, {"status", 0}, {"stdout", "signed in\n"}, {"stderr", "note\n"}}));
    auto rec = record(0);
    ASSERT_TRUE(rec);
    // The blanks around the server name are gone, and the whole argument list is compared, so an
    // added option would fail here.
    EXPECT_EQ((*rec)["args"], (json{"mcp", "auth", "my_server-1"}));
    EXPECT_EQ((*rec)["cwd"], fs::canonical(root / "project").string());
    EXPECT_EQ((*rec)["stdin"], "");
    EXPECT_EQ((*rec)["stdinTarget"], "/dev/null");

    // A program that ran and failed is still an answered command: call_ok accepts it, and the
    // failure shows as ok=false with the exit status and both outputs.
    use_fake_script(dir, json::array(), {{"mcpStdout", "out"}, {"mcpStderr", "no such server"}, {"mcpExit", 1}});
    r = call_ok(app, "opencode_mcp_auth", {{"projectDir", root.string()}, {"serverName", "x"}});
    EXPECT_EQ(r, (json{{"ok", false}, {"status", 1}, {"stdout", "out"}, {"stderr", "no such server"}}));
}

TEST_F(McpAuth, RefusalsRunNothing) {
    fs::path ws = dir / "ws", file = dir / "a-file";
    fs::create_directories(ws / "inside");
    testing::write_file(file, "x");
    // The second workspace supplies the root used by the cases. Its blank and relative entries
    // must neither spoil the valid one nor authorise anything themselves.
    list_workspaces({{ws, {}}, {dir / "other", {root.string(), "  ", "relative/root"}}});
    use_fake_script(dir, json::array());
    struct Case {
        std::string project, server, error;
    } cases[] = {
        {"relative/path", "s", "project_dir must be an absolute path"},
        {"   ", "s", "project_dir is required"},
        {(dir / "missing").string(), "s", "Failed to resolve project_dir: No such file or directory"},
        {file.string(), "s", "project_dir must be a directory"},
        {(dir / "r" / "ab").string(), "s", "project_dir is not within an authorized root"},  // not inside /r/a
        {dir.string(), "s", "project_dir is not within an authorized root"},
        {root.string(), "-s", "server_name must not start with '-'"},
        {root.string(), "--help", "server_name must not start with '-'"},
        {root.string(), "a b", "server_name must be alphanumeric with '-' or '_'"},
        {root.string(), "../x", "server_name must be alphanumeric with '-' or '_'"},
        {root.string(), "a/b", "server_name must be alphanumeric with '-' or '_'"},
        {root.string(), "  ", "server_name is required"},
    };
    // The expected texts are compared whole, so a case refused for another reason than its own
    // fails.
    for (auto& c : cases) {
        EXPECT_EQ(call_err(app, "opencode_mcp_auth", {{"projectDir", c.project}, {"serverName", c.server}}), c.error)
            << c.project << " " << c.server;
    }
    // A workspace with no roots listed authorises its own folder.
    use_fake_script(dir, json::array(), {{"mcpExit", 0}});
    EXPECT_EQ(call_ok(app, "opencode_mcp_auth", {{"projectDir", (ws / "inside").string()}, {"serverName", "s"}})["ok"], true);
    // If there is no record, value_or gives a null JSON value whose "cwd" is null, so the
    // comparison fails instead of the test throwing.
    EXPECT_EQ(record(0).value_or(json())["cwd"], (ws / "inside").string());
    EXPECT_FALSE(record(1)) << "only the accepted call ran the program";
}

// Covers an empty workspace list, as SetUp leaves it, and a config that cannot be parsed. The
// second must be reported, not treated like a workspace with no roots.
TEST_F(McpAuth, WorkspaceFilesThatCannotBeUsed) {
    EXPECT_EQ(call_err(app, "opencode_mcp_auth", {{"projectDir", root.string()}, {"serverName", "s"}}),
              "No authorized roots configured");
    fs::path ws = dir / "ws";
    list_workspaces({{ws, {root.string()}}});
    // This must follow list_workspaces, which writes a valid config to the same path.
    testing::write_file(workspace::workspace_config_path(ws), "{ not json");
    std::string error = call_err(app, "opencode_mcp_auth", {{"projectDir", root.string()}, {"serverName", "s"}});
    // rfind with position 0 yields 0 only when the text starts with the given prefix; the parser's
    // own wording after it is left open.
    EXPECT_EQ(error.rfind("Failed to parse " + workspace::workspace_config_path(ws).string() + ": ", 0), 0u) << error;
}

// Calls the function directly because the deadline is one of its arguments. The workspace is the
// root itself, which authorises its own folder.
TEST_F(McpAuth, DeadlineStopsTheWholeProcessGroup) {
    list_workspaces({{root, {}}});
    use_fake_script(dir, json::array(), {{"mcpHang", true}});
    // Long enough for the fake to record itself on a busy machine.
    auto r = opencode::opencode_mcp_auth(app, root.string(), "s", 5000ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "opencode mcp auth did not finish within 5 s and was stopped");
    auto rec = record(0);
    ASSERT_TRUE(rec);
    // A group whose id equals the process id is led by that process, so stopping the group reaches
    // its descendants without touching the test program.
    pid_t pgid = (*rec)["pgid"];
    EXPECT_EQ(pgid, (*rec)["pid"].get<pid_t>()) << "the sign-in leads a group of its own";
    // Polled, since stopped processes can take a moment to disappear. The count covers the entire
    // group, so a surviving grandchild keeps it above zero.
    EXPECT_TRUE(wait_until([&] { return live_members_of_group(pgid) == 0; }, 10s))
        << "the sign-in and its grandchild outlived the deadline";
}

// The fake holds the sign-in open until a file appears. A second command must be answered in that
// time, so the test depends on the order of events and not on how fast they are.
TEST_F(McpAuth, OtherCommandsAnswerWhileASignInWaits) {
    list_workspaces({{root, {}}});
    fs::path release = dir / "release";
    use_fake_script(dir, json::array(), {{"mcpWaitFor", release.string()}, {"mcpStdout", "done"}});
    CommandQueue queue(app);
    std::promise<Reply> auth, other;
    queue.submit("opencode_mcp_auth", Payload{{{"projectDir", root.string()}, {"serverName", "s"}}, false},
                 [&](Reply r) { auth.set_value(std::move(r)); });
    // The second command may be submitted only once the sign-in is known to run; otherwise it
    // could be answered first and prove nothing.
    ASSERT_TRUE(wait_until([&] { return record(0).has_value(); }, 30s)) << "the sign-in never started";
    queue.submit("opencode_command_list", Payload{{{"scope", "workspace"}, {"projectDir", root.string()}}, false},
                 [&](Reply r) { other.set_value(std::move(r)); });
    auto other_reply = other.get_future();
    ASSERT_EQ(other_reply.wait_for(30s), std::future_status::ready) << "the queue waited for the sign-in";
    EXPECT_EQ(other_reply.get().body, "[]");
    auto auth_reply = auth.get_future();
    // A wait of zero only looks at the state: timeout means the sign-in is still pending, so the
    // other answer did come during it.
    EXPECT_EQ(auth_reply.wait_for(0s), std::future_status::timeout) << "the sign-in ended before it was released";
    // Creating the file the script waits for lets the fake finish and the first reply arrive.
    testing::write_file(release, "");
    ASSERT_EQ(auth_reply.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(json::parse(auth_reply.get().body)["stdout"], "done");
}

}  // namespace
}  // namespace corvina::itest
