// The workspace list commands through the dispatcher: answers, the list file,
// log lines and error texts.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "workspace/state.h"
#include "workspace/watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

// An application whose resource folder holds the shipped scheduler plugin.
class PluginApp : public HeadlessApp {
public:
    // The body runs after m_root's initializer has made the folder, although the member is
    // declared further down. The resource folder therefore has its plugin before a command can ask
    // for it.
    PluginApp() { write_file(m_root / "sidecars" / "plugins" / "tidewatch" / "package.json", "{}"); }
    std::optional<fs::path> resource_dir() override { return m_root; }
    // Builds the expected entry independently of the code under test. canonical() resolves links
    // and throws when the path does not exist, so this relies on the constructor having written
    // the plugin folder.
    std::string plugin_entry() const {
        return "file://" + fs::canonical(m_root / "sidecars" / "plugins" / "tidewatch").string();
    }

private:
    fs::path m_root = fresh_dir("resources");
};

// Fixture that drives each command through dispatch_and_wait on its own application object. The
// list file lives on disk at a path the application supplies and could outlast a test, so it is
// removed on both sides. Replies are checked through ok(), fails() or logged(), depending on
// whether the answer, the error text or stdout matters.
class WorkspaceCommands : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(list_path()); }
    void TearDown() override {
        // The watcher is stopped while app still exists, and before the list file is deleted.
        stop_workspace_watcher(*app.states().get<WorkspaceWatchState>());
        fs::remove(list_path());
    }

    fs::path list_path() { return *workspace_state_path(app); }

    // Dispatches a command that must succeed and returns its parsed answer. A refusal is recorded
    // without ending the test, and a null value is returned because error text is not JSON and
    // parsing it would throw.
    json ok(std::string_view name, const json& args = json::object()) {
        Reply r = dispatch_and_wait(app, name, args);
        EXPECT_TRUE(r.ok) << name << ": " << r.body;
        return r.ok ? json::parse(r.body) : json();
    }

    // Mirror of ok(): the body comes back unparsed, so the caller can compare the exact error
    // text. If the command unexpectedly succeeds, the answer is returned and shows up in that
    // comparison too.
    std::string fails(std::string_view name, const json& args = json::object()) {
        Reply r = dispatch_and_wait(app, name, args);
        EXPECT_FALSE(r.ok) << name << " answered " << r.body;
        return r.body;
    }

    // The command's stdout lines.
    std::string logged(std::string_view name, const json& args) {
        ::testing::internal::CaptureStdout();
        // The reply is dropped on purpose, which lets the same helper check what a refused command
        // prints. Whatever reaches stdout until the command has finished is captured, so an extra
        // line breaks an exact comparison.
        dispatch_and_wait(app, name, args);
        return ::testing::internal::GetCapturedStdout();
    }

    // Adds a workspace and returns the whole list as answered, not just the new entry. Tests pick
    // entries out by position, with the newest one last.
    json create_local(const fs::path& dir, const std::string& name = "Alpha", const std::string& preset = "starter") {
        return ok("workspace_create", {{"folderPath", dir.string()}, {"name", name}, {"preset", preset}});
    }

    // Tells whether a watcher object is held right now. The lock is a temporary that ends with the
    // return statement, so the result is a snapshot and no lock is kept while the next command
    // runs.
    bool watching() { return static_cast<bool>(*app.states().get<WorkspaceWatchState>()->watcher.lock()); }

    PluginApp app;
};

TEST_F(WorkspaceCommands, BootstrapWithoutAFileAnswersTheEmptyListAndWritesNothing) {
    // Comparing the whole dump also proves which keys are absent: with nothing watched there is no
    // watchedId, and with no file there is no notice.
    EXPECT_EQ(ok("workspace_bootstrap").dump(), R"({"selectedId":"","workspaces":[]})");
    EXPECT_FALSE(fs::exists(list_path()));
    EXPECT_FALSE(watching());
}

TEST_F(WorkspaceCommands, BootstrapRepairsSelectionAndWatchAndStartsTheWatcher) {
    fs::path a = fresh_dir("boot-a"), b = fresh_dir("boot-b");
    create_local(a, "A");
    json list = create_local(b, "B");
    // The list is the answer to the second add, so index 0 is A and index 1 is B. Creating B also
    // selected B, which is why the file is rewritten below before the repair can be seen.
    std::string id_a = list["workspaces"][0]["id"];
    // Select an id that is not listed; the watch is empty.
    write_file(list_path(), R"({"selectedWorkspaceId": "ws_missing", "workspaces": )" + list["workspaces"].dump() + "}");
    // The unknown selection falls back to the first entry, A, and the empty watch then follows the
    // repaired selection. Both ids must therefore be A even though B was added last.
    list = ok("workspace_bootstrap");
    EXPECT_EQ(list["selectedId"], id_a);
    EXPECT_EQ(list["watchedId"], id_a);
    EXPECT_TRUE(watching());
    // A running watcher alone could be looking at the wrong folder; the recorded root ties it to
    // A.
    EXPECT_EQ(*app.states().get<WorkspaceWatchState>()->root.lock(), a.string());
}

TEST_F(WorkspaceCommands, CreateLocalSeedsTheFolder) {
    fs::path dir = fresh_dir("create");
    // Path and name carry surrounding blanks and the preset is empty, so this one call covers
    // trimming and the default preset. Later checks expect the clean path, "Alpha" and "starter".
    std::string out = logged("workspace_create", {{"folderPath", "  " + dir.string() + " "}, {"name", " Alpha "}, {"preset", ""}});
    // The expected id is computed from the unpadded path. An id derived from the raw argument
    // would already differ in the log line below.
    const std::string id = stable_workspace_id(dir.string());
    EXPECT_EQ(out, "[workspace] create local request\n[workspace] create local complete: " + id + "\n");
    // The configuration is compared byte for byte, which pins the two-space indentation, the
    // sorted keys and the missing final newline as well as the seeded content.
    EXPECT_EQ(read_file(dir / "opencode.jsonc"), R"({
  "$schema": "https://opencode.ai/config.json",
  "mcp": {
    "chrome-devtools": {
      "command": [
        "npx",
        "-y",
        "chrome-devtools-mcp@1.13.0"
      ],
      "type": "local"
    }
  },
  "plugin": [
    ")" + app.plugin_entry() + R"("
  ]
})");
    EXPECT_TRUE(fs::is_directory(dir / ".opencode" / "skills"));
    json settings = json::parse(read_file(dir / ".opencode" / "tarnwell.json"));
    EXPECT_EQ(settings["workspace"]["preset"], "starter");
    // The new workspace's own folder is its single authorized root.
    EXPECT_EQ(settings["authorizedRoots"], json::array({dir.string()}));

    // Reads the file back through the loader instead of parsing it here, so the values below
    // include whatever the loader fills in.
    auto state = load_workspace_state(app);
    // A fatal check, because the lines after it dereference the state and index its first
    // workspace.
    ASSERT_TRUE(state);
    ASSERT_EQ(state->workspaces.size(), 1u);
    const WorkspaceInfo& w = state->workspaces[0];
    EXPECT_EQ(w.id, id);
    EXPECT_EQ(w.name, "Alpha");
    EXPECT_EQ(w.path, dir.string());
    EXPECT_EQ(w.preset, "starter");
    EXPECT_EQ(state->selected_workspace_id, id);
    EXPECT_EQ(state->watched_workspace_id, id);  // the loader copies the selection into an empty watch
    // Creating a workspace starts no watcher, even though the loaded list already names a watched
    // id. Bootstrap and the runtime-active commands are what start it in these tests.
    EXPECT_FALSE(watching());
}

// The automations page adds the scheduler to an existing workspace with the
// entry new workspaces get; an application without its own copy has none.
TEST_F(WorkspaceCommands, SchedulerPluginEntryIsTheOneNewWorkspacesGet) {
    fs::path dir = fresh_dir("entry");
    create_local(dir, "Alpha", "automation");
    json seeded = json::parse(read_file(dir / "opencode.jsonc"));
    // Exactly one plugin is expected for this preset; the fatal check also guards the index used
    // next.
    ASSERT_EQ(seeded["plugin"].size(), 1u);
    EXPECT_EQ(ok("scheduler_plugin_entry"), seeded["plugin"][0]);

    // Offers an empty resource folder and no executable path, so there is no bundled copy to point
    // at. The command must then answer JSON null with a successful reply rather than an error.
    class Bare : public HeadlessApp {
    public:
        std::optional<fs::path> resource_dir() override { return m_root; }
        std::optional<fs::path> executable_path() override { return std::nullopt; }

    private:
        fs::path m_root = fresh_dir("bare-resources");
    } bare;
    Reply r = dispatch_and_wait(bare, "scheduler_plugin_entry", json::object());
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "null");
}

TEST_F(WorkspaceCommands, CreateKeepsOtherPresetsAndExistingSettings) {
    fs::path dir = fresh_dir("create-preset");
    // Settings that exist before the add, with content the command would not write itself, so an
    // overwrite or a merge would show in the bytes.
    write_file(dir / ".opencode" / "tarnwell.json", "{\"version\": 9}");
    json list = create_local(dir, "A", "Starter");
    // Presets are matched by exact case. "Starter" is stored as given but is not "starter", so the
    // configuration below gets neither the chrome-devtools server nor the scheduler plugin, only
    // the schema line.
    EXPECT_EQ(list["workspaces"][0]["preset"], "Starter");
    EXPECT_EQ(read_file(dir / "opencode.jsonc"), "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}");
    EXPECT_EQ(read_file(dir / ".opencode" / "tarnwell.json"), "{\"version\": 9}");
}

TEST_F(WorkspaceCommands, CreateAgainReplacesTheEntryAtTheEnd) {
    fs::path a = fresh_dir("again-a"), b = fresh_dir("again-b");
    create_local(a, "A");
    json first = create_local(b, "B");
    // The id belongs to A, the first entry. The display name is set so that its absence after the
    // second add proves the entry was replaced, not updated in place.
    ok("workspace_update_display_name", {{"workspaceId", first["workspaces"][0]["id"]}, {"displayName", "Shown"}});
    // Same folder, so same id: the old A entry is dropped and the new one appended. The order goes
    // from A, B to B, A2, which is why the checks look at index 1.
    json list = create_local(a, "A2", "automation");
    ASSERT_EQ(list["workspaces"].size(), 2u);
    EXPECT_EQ(list["workspaces"][1]["name"], "A2");
    EXPECT_EQ(list["workspaces"][1]["preset"], "automation");
    EXPECT_TRUE(list["workspaces"][1]["displayName"].is_null());
    // Greater or equal, because both adds can fall on the same clock reading.
    EXPECT_GE(list["workspaces"][1]["createdAt"].get<uint64_t>(), first["workspaces"][0]["createdAt"].get<uint64_t>());
    EXPECT_EQ(list["selectedId"], list["workspaces"][1]["id"]);
}

TEST_F(WorkspaceCommands, CreateRefusesBlankAndRelativePaths) {
    // A relative name that is unique to this process, so the existence check below cannot be
    // misled by an entry another run left in the working directory.
    const std::string cwd_entry = "corvina-relative-" + std::to_string(::getpid());
    struct Case {
        json args;
        std::string want;
    };
    // Each case breaks one argument and keeps the others acceptable, so the message shows which
    // check fired. The em space in the second case shows that blank means Unicode white space, not
    // just the ASCII space.
    const Case cases[] = {
        {{{"folderPath", "  "}, {"name", "n"}, {"preset", ""}}, "folderPath is required"},
        {{{"folderPath", "/x"}, {"name", "\u2003"}, {"preset", ""}}, "name is required"},
        {{{"folderPath", cwd_entry}, {"name", "n"}, {"preset", ""}}, "folderPath must be an absolute path"},
    };
    for (auto& [args, want] : cases) EXPECT_EQ(fails("workspace_create", args), want) << args.dump();
    // Refusal must come before anything is created: a relative path leaves no folder in the
    // working directory, and none of the three calls leaves a list file.
    EXPECT_FALSE(fs::exists(cwd_entry));
    EXPECT_FALSE(fs::exists(list_path()));
}

TEST_F(WorkspaceCommands, CreateExpandsTheHomeFolder) {
    // This folder is made in the real home directory, so the process id keeps parallel runs apart
    // and the test removes it itself at the end.
    const std::string name = "home-ws-" + std::to_string(::getpid());
    json list = create_local("~/" + name);
    // The stored path is the resolved one. Where HOME goes through a link, comparing with the raw
    // variable would fail.
    const fs::path home = fs::canonical(std::getenv("HOME"));
    EXPECT_EQ(list["workspaces"][0]["path"], (home / name).string());
    EXPECT_TRUE(fs::is_directory(home / name / ".opencode"));
    fs::remove_all(home / name);
}

TEST_F(WorkspaceCommands, SelectingLogsTheArgumentAndTheTrimmedId) {
    json list = create_local(fresh_dir("select"));
    std::string id = list["workspaces"][0]["id"];
    // The request line prints the argument untouched and the completion line prints the trimmed
    // id. The two spaces after "request:" are the separator plus the argument's own leading blank.
    EXPECT_EQ(logged("workspace_set_selected", {{"workspaceId", " " + id + " "}}),
              "[workspace] set_selected request:  " + id + " \n[workspace] set_selected complete: " + id + "\n");
    EXPECT_EQ(fails("workspace_set_selected", {{"workspaceId", " "}}), "workspaceId is required");
    EXPECT_EQ(fails("workspace_set_selected", {{"workspaceId", "ws_nope"}}), "Unknown workspaceId");
    // A refused selection has already logged its request, but the completion line is printed on
    // success only.
    EXPECT_EQ(logged("workspace_set_selected", {{"workspaceId", "ws_nope"}}), "[workspace] set_selected request: ws_nope\n");
    // Selecting a workspace does not start watching it; the watch is a separate choice.
    EXPECT_FALSE(watching());
}

TEST_F(WorkspaceCommands, RuntimeActiveSetsOrClearsTheWatch) {
    json list = create_local(fresh_dir("active"));
    std::string id = list["workspaces"][0]["id"];
    // Both command names must behave alike, down to the log text, which says set_runtime_active
    // for either. Each round ends with the watch cleared, so the second name starts from the same
    // state as the first.
    for (const char* name : {"workspace_set_runtime_active", "workspace_set_active"}) {
        list = ok(name, {{"workspaceId", id}});
        EXPECT_EQ(list["watchedId"], id);
        EXPECT_TRUE(watching()) << name;
        // A blank id is valid here and clears the watch, unlike workspace_set_selected, which
        // refuses it. The request line ends in three blanks: one separator and the two of the
        // argument.
        EXPECT_EQ(logged(name, {{"workspaceId", "  "}}),
                  "[workspace] set_runtime_active request:   \n[workspace] set_runtime_active complete: (cleared)\n");
        EXPECT_FALSE(watching()) << name;
    }
    list = ok("workspace_bootstrap");
    EXPECT_EQ(list["watchedId"], id);  // an empty watch follows the selection again
    // Taken after bootstrap so that the comparison isolates the refused call: an unknown id must
    // leave the file's bytes alone.
    const std::string before = read_file(list_path());
    EXPECT_EQ(fails("workspace_set_runtime_active", {{"workspaceId", "ws_nope"}}), "Unknown workspaceId");
    EXPECT_EQ(read_file(list_path()), before);
}

TEST_F(WorkspaceCommands, CreateRemoteValidatesAndNames) {
    struct Case {
        json args;
        std::string want;
    };
    const Case failures[] = {
        {{{"baseUrl", " "}}, "baseUrl is required"},
        {{{"baseUrl", "HTTP://h"}}, "baseUrl must start with http:// or https://"},
        {{{"baseUrl", "ftp://h"}}, "baseUrl must start with http:// or https://"},
        {{{"baseUrl", "http://h"}, {"remoteType", "tarnwell"}, {"tarnwellHostUrl", "  "}},
         "tarnwellHostUrl is required for Corvina remote"},
        {{{"baseUrl", "http://h"}, {"remoteType", "tarnwell"}, {"tarnwellHostUrl", "h:1"}},
         "tarnwellHostUrl must start with http:// or https://"},
    };
    for (auto& [args, want] : failures) EXPECT_EQ(fails("workspace_create_remote", args), want) << args.dump();
    EXPECT_FALSE(fs::exists(list_path()));

    json list = ok("workspace_create_remote", {{"baseUrl", " http:// "}, {"tarnwellHostUrl", "not-checked"}});
    json w = list["workspaces"][0];
    // With neither a workspace name nor a tarnwell host to use, the name falls back to the base
    // URL.
    EXPECT_EQ(w["name"], "http://");
    EXPECT_EQ(w["remoteType"], "opencode");
    EXPECT_EQ(w["tarnwellHostUrl"], "not-checked");
    EXPECT_EQ(w["preset"], "remote");
    EXPECT_EQ(w["path"], "");
    EXPECT_EQ(w["id"], remote_workspace_id("http://", std::nullopt));

    // For the tarnwell type the name comes from the trimmed host URL, not from baseUrl. Optional
    // texts are trimmed as well: a blank token becomes null and " run " is stored as "run".
    list = ok("workspace_create_remote", {{"baseUrl", "http://b"},
                                          {"remoteType", "tarnwell"},
                                          {"tarnwellHostUrl", " https://t "},
                                          {"tarnwellWorkspaceId", "w1"},
                                          {"tarnwellToken", "  "},
                                          {"sandboxRunId", " run "}});
    w = list["workspaces"][1];
    EXPECT_EQ(w["name"], "https://t");
    // A literal id instead of a call to the helper: if the derivation changed, a comparison with
    // the helper would still pass while ids already stored in list files stopped matching.
    EXPECT_EQ(w["id"], "ws_98822d96901a");
    EXPECT_TRUE(w["tarnwellToken"].is_null());
    EXPECT_EQ(w["sandboxRunId"], "run");
    EXPECT_EQ(list["selectedId"], w["id"]);

    // The given workspace name wins over the URL and keeps its blanks, while directory and
    // displayName are trimmed. For a remote workspace, path repeats the directory.
    list = ok("workspace_create_remote",
              {{"baseUrl", "http://h:1"}, {"directory", " sub "}, {"displayName", " Shown "}, {"tarnwellWorkspaceName", " Team "}});
    EXPECT_EQ(list["workspaces"][2]["name"], " Team ");
    EXPECT_EQ(list["workspaces"][2]["path"], "sub");
    EXPECT_EQ(list["workspaces"][2]["displayName"], "Shown");
    // The trimmed " sub " and this "sub" give the same id, so the call replaces the third entry
    // and the count stays at three. The names from the earlier call are not carried over, and the
    // name falls back to the base URL.
    list = ok("workspace_create_remote", {{"baseUrl", "http://h:1"}, {"directory", "sub"}});
    ASSERT_EQ(list["workspaces"].size(), 3u);
    EXPECT_EQ(list["workspaces"][2]["id"], "ws_e212e36117b4");
    EXPECT_EQ(list["workspaces"][2]["name"], "http://h:1");
}

TEST_F(WorkspaceCommands, UpdateRemoteAppliesPresentArguments) {
    json list = create_local(fresh_dir("update-local"));
    std::string local_id = list["workspaces"][0]["id"];
    EXPECT_EQ(fails("workspace_update_remote", {{"workspaceId", local_id}}), "workspaceId is not remote");

    list = ok("workspace_create_remote", {{"baseUrl", "http://h:1"}, {"directory", "sub"}, {"tarnwellToken", "tok"}});
    std::string id = list["workspaces"][1]["id"];
    // The watch is set on the remote entry so that the id change further down has something to
    // move.
    ok("workspace_set_runtime_active", {{"workspaceId", id}});
    // Present but blank does not mean the same for every argument: it clears directory and token,
    // while a blank baseUrl leaves the old one in place. The padded workspaceId is trimmed before
    // the lookup.
    list = ok("workspace_update_remote", {{"workspaceId", " " + id}, {"directory", " "}, {"tarnwellToken", ""}, {"baseUrl", " "}});
    json w = list["workspaces"][1];
    EXPECT_TRUE(w["directory"].is_null());
    EXPECT_EQ(w["path"], "");
    EXPECT_TRUE(w["tarnwellToken"].is_null());
    EXPECT_EQ(w["baseUrl"], "http://h:1");
    // The update itself answers with the id the caller used, although the fields the id is derived
    // from have changed.
    EXPECT_EQ(w["id"], id);
    // Without its directory the workspace has another id from the next load
    // on; the watch moves with it.
    id = remote_workspace_id("http://h:1", std::nullopt);
    EXPECT_EQ(ok("workspace_bootstrap")["watchedId"], id);

    const std::string before = read_file(list_path());
    // The display name would be acceptable on its own. Sending it with a bad baseUrl shows that an
    // update is applied as a whole or not at all, which the unchanged bytes below confirm.
    EXPECT_EQ(fails("workspace_update_remote", {{"workspaceId", id}, {"displayName", "X"}, {"baseUrl", "h"}}),
              "baseUrl must start with http:// or https://");
    EXPECT_EQ(fails("workspace_update_remote", {{"workspaceId", id}, {"tarnwellHostUrl", "h"}}),
              "tarnwellHostUrl must start with http:// or https://");
    EXPECT_EQ(read_file(list_path()), before);

    list = ok("workspace_update_remote", {{"workspaceId", id}, {"baseUrl", "http://new"}, {"tarnwellWorkspaceName", "Team"}});
    EXPECT_EQ(list["workspaces"][1]["id"], id);  // answered with the old id
    EXPECT_EQ(list["workspaces"][1]["name"], "Team");
    // Loading derives the id again from the new URL and carries selection and watch over to it. If
    // they kept the old id, they would point at an entry that is no longer listed.
    list = ok("workspace_bootstrap");
    std::string new_id = remote_workspace_id("http://new", std::nullopt);
    EXPECT_EQ(list["workspaces"][1]["id"], new_id);
    EXPECT_EQ(list["selectedId"], new_id);
    EXPECT_EQ(list["watchedId"], new_id);
    EXPECT_FALSE(watching());  // a remote workspace is never watched
}

TEST_F(WorkspaceCommands, DisplayNameIsSetAndCleared) {
    json list = create_local(fresh_dir("rename"), "Alpha");
    std::string id = list["workspaces"][0]["id"];
    list = ok("workspace_update_display_name", {{"workspaceId", id}, {"displayName", " Shown "}});
    EXPECT_EQ(list["workspaces"][0]["displayName"], "Shown");
    // A blank display name clears the field and leaves name alone, so the workspace still has
    // something to be shown by.
    list = ok("workspace_update_display_name", {{"workspaceId", id}, {"displayName", " "}});
    EXPECT_TRUE(list["workspaces"][0]["displayName"].is_null());
    EXPECT_EQ(list["workspaces"][0]["name"], "Alpha");
    // Sets a name again so that the next call, which leaves the argument out, has something to
    // clear. Here an absent displayName means clear, whereas workspace_update_remote applies only
    // what is present.
    ok("workspace_update_display_name", {{"workspaceId", id}, {"displayName", "X"}});
    list = ok("workspace_update_display_name", {{"workspaceId", id}});
    EXPECT_TRUE(list["workspaces"][0]["displayName"].is_null());
    EXPECT_EQ(fails("workspace_update_display_name", {{"workspaceId", "ws_nope"}}), "Unknown workspaceId");
}

TEST_F(WorkspaceCommands, ForgetMovesSelectionAndWatch) {
    fs::path a = fresh_dir("forget-a"), b = fresh_dir("forget-b");
    create_local(a, "A");
    json list = create_local(b, "B");
    std::string id_a = list["workspaces"][0]["id"], id_b = list["workspaces"][1]["id"];
    // Creating B selected B, so A has to be selected and watched explicitly before forgetting it
    // can move anything.
    ok("workspace_set_selected", {{"workspaceId", id_a}});
    ok("workspace_set_runtime_active", {{"workspaceId", id_a}});
    EXPECT_EQ(logged("workspace_forget", {{"workspaceId", id_a}}),
              "[workspace] forget request: " + id_a + "\n[workspace] forget complete\n");
    list = ok("workspace_bootstrap");
    EXPECT_EQ(list["selectedId"], id_b);
    EXPECT_EQ(list["watchedId"], id_b);
    // The watcher has to follow to B's folder as well; the ids alone would not reveal one still
    // looking at the forgotten folder.
    EXPECT_EQ(*app.states().get<WorkspaceWatchState>()->root.lock(), b.string());

    // With the last entry gone there is nothing to fall back to: the selection becomes empty, the
    // watchedId key disappears and the watcher stops.
    list = ok("workspace_forget", {{"workspaceId", id_b}});
    EXPECT_EQ(list.dump(), R"({"selectedId":"","workspaces":[]})");
    EXPECT_FALSE(watching());
    // Forgetting removes the list entry only; the files in the workspace folder stay.
    EXPECT_TRUE(fs::exists(b / ".opencode" / "tarnwell.json"));
    // The id was valid a moment ago, so a second forget is an error and not a silent success.
    EXPECT_EQ(fails("workspace_forget", {{"workspaceId", id_b}}), "Unknown workspaceId");
    EXPECT_EQ(fails("workspace_forget", {{"workspaceId", ""}}), "workspaceId is required");
}

TEST_F(WorkspaceCommands, ABrokenListFileFailsEveryCommandThatSavesAndStays) {
    const std::string broken = "{\"workspaces\": [] \"oops\"";
    write_file(list_path(), broken);
    // Each element is a JSON array of command name and arguments, read back below as call[0] and
    // call[1].
    const json calls[] = {
        {"workspace_set_selected", {{"workspaceId", "x"}}},
        {"workspace_set_runtime_active", {{"workspaceId", ""}}},
        {"workspace_update_display_name", {{"workspaceId", "x"}}},
        {"workspace_update_remote", {{"workspaceId", "x"}}},
        {"workspace_forget", {{"workspaceId", "x"}}},
        {"workspace_create_remote", {{"baseUrl", "http://h"}}},
        {"workspace_create", {{"folderPath", fresh_dir("broken").string()}, {"name", "n"}, {"preset", ""}}},
        {"workspace_export_config", {{"workspaceId", "x"}, {"outputPath", "/tmp/x.zip"}}},
    };
    for (auto& call : calls) {
        // No workspace "x" exists, yet the expected error is the parse failure. The list is thus
        // loaded before an id is looked up, and a damaged file is not mistaken for an empty list.
        std::string error = fails(call[0].get<std::string>(), call[1]);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The remainder is the parser's own wording and is left open.
        EXPECT_EQ(error.rfind("Failed to parse " + list_path().string() + ": ", 0), 0u) << call.dump() << ": " << error;
    }
    // A command that treated the damaged file as empty and saved would destroy what can still be
    // recovered from it.
    EXPECT_EQ(read_file(list_path()), broken);
}

// An add the list refuses leaves the chosen folder exactly as it was: no
// folder made, no `.opencode/`, no OpenCode configuration.
TEST_F(WorkspaceCommands, ARefusedCreateWritesNothingInTheFolder) {
    // One way of making the list file unusable: spoil receives the list path and damages it, and
    // error_start is the prefix the refusal must have.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string error_start;
    };
    const fs::path list = list_path();
    // The last case has an empty prefix, which matches every text, so there only the refusal and
    // the untouched folder are checked.
    const Case cases[] = {
        {"corrupt JSON", [](const fs::path& p) { write_file(p, "{\"workspaces\": ["); }, "Failed to parse "},
        {"invalid UTF-8", [](const fs::path& p) { write_file(p, "{\"workspaces\": [\"\xff\"]}"); }, "Failed to read "},
        {"a folder in its place", [](const fs::path& p) { fs::create_directories(p / "inside"); }, ""},
    };
    for (const auto& c : cases) {
        for (bool exists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (exists ? ", folder exists" : ", folder missing"));
            // The previous round may have left a directory at this path, so a plain remove would
            // not be enough.
            fs::remove_all(list);
            c.spoil(list);
            const fs::path base = fresh_dir("refused");
            // When the folder is missing, its parent is missing too. Looking at base afterwards
            // therefore catches a stray "new" as well as files inside the project.
            const fs::path folder = exists ? base : base / "new" / "project";
            std::string error = fails("workspace_create", {{"folderPath", folder.string()}, {"name", "n"}, {"preset", "starter"}});
            EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
            EXPECT_TRUE(fs::is_empty(base)) << "the refused add wrote into " << base;
        }
    }
    // The last case leaves a non-empty directory at the list path, which the plain remove in
    // TearDown cannot delete.
    fs::remove_all(list);
}

// An application whose data folder is a folder of the test's own.
class DataDirApp : public HeadlessApp {
public:
    explicit DataDirApp(fs::path dir) : m_dir(std::move(dir)) {}
    // Sends the list file to a folder the test chose, so the test can lock that folder and compare
    // everything in it.
    Result<fs::path> app_data_dir() override { return m_dir; }

private:
    fs::path m_dir;
};

// Makes a folder refuse new entries, renames and removals for as long as it
// lives: read-only for a user, immutable for root (who ignores the mode).
class UnwritableFolder {
public:
    explicit UnwritableFolder(fs::path dir) : m_dir(std::move(dir)) {
        if (::geteuid() != 0) {
            // Read and search permission stay, so existing files can still be listed and opened;
            // only changes to the folder's entries are refused.
            fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            // The descriptor stays open for the object's lifetime, because the destructor clears
            // the flag through it.
            m_fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            // The current flags are read first and one bit is added, so other attributes of the
            // folder survive. A file system without this support leaves the folder writable
            // without an error here, which is why callers ask holds().
            if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
        }
    }
    ~UnwritableFolder() {
        // An open descriptor marks the root branch, so each branch undoes its own change. Without
        // this the folder could not be emptied or deleted later.
        if (m_fd >= 0) {
            int flags = 0;
            if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(m_fd);
        } else {
            fs::permissions(m_dir, fs::perms::owner_all);
        }
    }
    // Whether the folder really refuses a new file here.
    bool holds() const {
        fs::path probe = m_dir / ".probe";
        // With O_EXCL the probe can succeed only by creating a new entry, which is the very
        // operation that has to be refused.
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        // Reached when the folder took the file; the probe is already unlinked, so it does not
        // appear in later folder comparisons.
        return false;
    }

private:
    fs::path m_dir;
    // Stays -1 for an ordinary user, which tells the destructor to restore the mode bits instead
    // of the flag.
    int m_fd = -1;
};

// name → bytes of every file in the folder.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    // An ordered map makes two folder states comparable with one equality check, covering missing,
    // extra and altered files at once.
    std::map<std::string, std::string> out;
    for (auto& entry : fs::directory_iterator(dir)) out[entry.path().filename().string()] = read_file(entry.path());
    return out;
}

// Bootstrap only reads the list file. A good file keeps its bytes (even when
// the answer repairs it), a corrupt one is moved aside whole and the answer
// says where, and a folder that takes no writes changes none of that.
TEST(WorkspaceBootstrap, ReadsTheListFileAndNeverWritesIt) {
    fs::path ws = fresh_dir("boot-ws");
    // Ids come from the resolved path, so the folder is made canonical before the expected id is
    // computed.
    const std::string ws_id = stable_workspace_id(fs::canonical(ws).string());
    // Selects an id that is not listed and has no creation time: the answer repairs both.
    const std::string good = R"({"version": 5, "selectedWorkspaceId": "ws_gone", "watchedWorkspaceId": "", "workspaces": [)"
                             R"({"id": ")" + ws_id + R"(", "name": "A", "path": ")" + ws.string() + R"(", "preset": "starter"}]})";
    const std::string broken = "{\"workspaces\": [] \"oops\"";
    const std::string not_utf8 = "{\"workspaces\": [], \"x\": \"\xff\xfe\"}";
    // One starting state of the data folder. A missing file is nullopt, which differs from an
    // empty file, and kind is the notice expected in the answer.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool unwritable;
        std::string kind;  // of the notice; empty for none
    };
    const Case cases[] = {
        {"good file", good, false, ""},
        {"good file, unwritable folder", good, true, ""},
        {"no file, unwritable folder", std::nullopt, true, ""},
        {"corrupt JSON", broken, false, "setAside"},
        {"not UTF-8", not_utf8, false, "setAside"},
        {"corrupt JSON, unwritable folder", broken, true, "corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = fresh_dir("boot-data");
        fs::path list = dir / "tarnwell-workspaces.json";
        // The file must be in place before the folder is locked, since a locked folder takes no
        // new entry.
        if (c.file) write_file(list, *c.file);
        DataDirApp app(dir);
        // Declared inside the loop and after app, so it is destroyed first on every way out of the
        // round, including continue and a fatal return. The folder is then writable again.
        std::optional<UnwritableFolder> locked;
        if (c.unwritable) {
            locked.emplace(dir);
            if (!locked->holds()) GTEST_SKIP() << "this file system cannot make a folder unwritable";
        }
        Reply r = dispatch_and_wait(app, "workspace_bootstrap", json::object());
        ASSERT_TRUE(r.ok) << r.body;
        json answer = json::parse(r.body);
        auto after = files_in(dir);
        if (c.kind.empty()) {
            EXPECT_FALSE(answer.contains("notice")) << r.body;
            if (c.file) {
                EXPECT_EQ(answer["selectedId"], ws_id);
                EXPECT_EQ(answer["watchedId"], ws_id);
                ASSERT_EQ(answer["workspaces"].size(), 1u);
                // The creation time is filled in for the answer only; the byte comparison on the
                // next line shows that the repair did not reach the file.
                EXPECT_TRUE(answer["workspaces"][0]["createdAt"].is_number());
                EXPECT_EQ(after, (std::map<std::string, std::string>{{list.filename().string(), *c.file}}));
            } else {
                EXPECT_EQ(answer.dump(), R"({"selectedId":"","workspaces":[]})");
                EXPECT_TRUE(after.empty());
            }
            // This is a plain TEST without the fixture's TearDown, and a good list starts a
            // watcher, so it is stopped here while app is alive.
            stop_workspace_watcher(*app.states().get<WorkspaceWatchState>());
            continue;
        }
        EXPECT_EQ(answer["workspaces"], json::array());
        EXPECT_EQ(answer["selectedId"], "");
        const json& notice = answer["notice"];
        EXPECT_EQ(notice["kind"], c.kind) << r.body;
        EXPECT_EQ(notice["path"], list.string());
        const std::string cause = notice["cause"];
        // The two wordings belong to the two kinds of damage: invalid JSON fails in parsing,
        // invalid UTF-8 already in reading.
        EXPECT_TRUE(cause.starts_with("Failed to parse " + list.string()) || cause.starts_with("Failed to read " + list.string()))
            << cause;
        // In a locked folder the damaged file cannot be renamed. The answer then has no keptAt,
        // its cause carries the move failure beside the original error, and the file stays where
        // it was.
        if (c.kind == "corrupt") {
            EXPECT_FALSE(notice.contains("keptAt"));
            EXPECT_NE(cause.find("Failed to move " + list.string() + " aside: "), std::string::npos) << cause;
            EXPECT_EQ(after, (std::map<std::string, std::string>{{list.filename().string(), *c.file}}));
            continue;
        }
        // Moved aside beside the list, stamped, bytes intact; nothing else there.
        fs::path kept = notice["keptAt"].get<std::string>();
        EXPECT_EQ(kept.parent_path(), dir);
        EXPECT_TRUE(kept.filename().string().starts_with("tarnwell-workspaces.corrupt-")) << kept;
        EXPECT_EQ(after, (std::map<std::string, std::string>{{kept.filename().string(), *c.file}}));
        // The next bootstraps still say so, until a command saves a list.
        EXPECT_EQ(json::parse(dispatch_and_wait(app, "workspace_bootstrap", json::object()).body)["notice"], notice);
        // A remote workspace needs no folder of its own, which makes it the simplest command that
        // saves a list. It works because the damaged file is out of the way, and its save ends the
        // notice.
        Reply created = dispatch_and_wait(app, "workspace_create_remote", {{"baseUrl", "http://h:1"}});
        ASSERT_TRUE(created.ok) << created.body;
        EXPECT_FALSE(json::parse(created.body).contains("notice"));
        json later = json::parse(dispatch_and_wait(app, "workspace_bootstrap", json::object()).body);
        EXPECT_FALSE(later.contains("notice")) << later.dump();
        EXPECT_EQ(later["workspaces"].size(), 1u);
        // Saving a new list must not touch the copy that was set aside.
        EXPECT_EQ(read_file(kept), *c.file);
    }
}

// Two corrupt files in one second do not share a name: the second never
// replaces the first.
TEST(WorkspaceBootstrap, SetAsideNeverReplacesAKeptFile) {
    fs::path dir = fresh_dir("aside");
    fs::path list = dir / "tarnwell-workspaces.json";
    const uint64_t now = 1767225600000;  // 2026-01-01T00:00:00Z
    write_file(list, "first");
    auto a = set_aside_list_file(list, now);
    write_file(list, "second");
    // Half a second later the stamp is still 20260101T000000Z, because it has whole seconds only.
    // The name is taken, so the second file gets the suffix "-2".
    auto b = set_aside_list_file(list, now + 500);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->filename(), "tarnwell-workspaces.corrupt-20260101T000000Z.json");
    EXPECT_EQ(b->filename(), "tarnwell-workspaces.corrupt-20260101T000000Z-2.json");
    EXPECT_EQ(read_file(*a), "first");
    EXPECT_EQ(read_file(*b), "second");
    EXPECT_FALSE(fs::exists(list));
    // With no list file present the result is empty, so a caller cannot take it for a kept copy.
    EXPECT_FALSE(set_aside_list_file(list, now));  // nothing left to move
}

TEST_F(WorkspaceCommands, ArgumentErrorsComeFromTheDispatcher) {
    // The whole message is pinned: argument, command, the refused value and the accepted ones.
    EXPECT_EQ(fails("workspace_create_remote", {{"baseUrl", "http://h"}, {"remoteType", "ssh"}}),
              "invalid args `remoteType` for command `workspace_create_remote`: unknown variant `ssh`, expected `opencode` or "
              "`tarnwell`");
    EXPECT_EQ(fails("workspace_set_active", json::object()),
              "invalid args `workspaceId` for command `workspace_set_active`: command workspace_set_active missing required key "
              "workspaceId");
}

// Relative path → bytes of every file below `dir` ("/" for a folder).
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    // Like files_in but for a whole subtree. Folders are recorded too, so a leftover empty folder
    // makes two trees differ, and relative names allow snapshots of the same base to be compared.
    std::map<std::string, std::string> out;
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(entry.path(), dir).string();
        out[rel] = entry.is_directory() ? "/" : read_file(entry.path());
    }
    return out;
}

// Choosing the workspace that is already selected and watched, as every
// start of a listed workspace does, writes nothing: a data folder that takes
// no writes (a full disk) still opens it. A choice that changes the list
// needs the write, and its refusal says why.
TEST(WorkspaceActivation, AListedWorkspaceIsChosenWithoutWritingTheList) {
    fs::path dir = fresh_dir("activate-data");
    DataDirApp app(dir);
    auto call = [&](std::string_view name, const json& args) { return dispatch_and_wait(app, name, args); };
    fs::path a = fresh_dir("activate-a"), b = fresh_dir("activate-b");
    for (const auto& folder : {a, b}) {
        Reply made = call("workspace_create", {{"folderPath", folder.string()}, {"name", "n"}, {"preset", "minimal"}});
        ASSERT_TRUE(made.ok) << made.body;
    }
    const std::string id_a = stable_workspace_id(a.string()), id_b = stable_workspace_id(b.string());
    // B was added last and is selected, so A is made both selected and watched here. Only then do
    // the calls in the locked folder have nothing to change.
    ASSERT_TRUE(call("workspace_set_selected", {{"workspaceId", id_a}}).ok);
    ASSERT_TRUE(call("workspace_set_runtime_active", {{"workspaceId", id_a}}).ok);
    const fs::path list = dir / "tarnwell-workspaces.json";
    const std::string before = read_file(list);
    {
        // The lock is limited to this block and is released before the watcher is stopped.
        UnwritableFolder locked(dir);
        if (!locked.holds()) GTEST_SKIP() << "this file system cannot make a folder unwritable";
        for (const char* name : {"workspace_set_selected", "workspace_set_runtime_active", "workspace_set_active"}) {
            Reply r = call(name, {{"workspaceId", id_a}});
            ASSERT_TRUE(r.ok) << name << ": " << r.body;
            EXPECT_EQ(json::parse(r.body)["selectedId"], id_a) << name;
        }
        // Choosing B changes the list and needs a write, so the same commands must now fail.
        for (const char* name : {"workspace_set_selected", "workspace_set_runtime_active"}) {
            Reply r = call(name, {{"workspaceId", id_b}});
            EXPECT_FALSE(r.ok) << name;
            // It names the data folder and the system's reason.
            EXPECT_NE(r.body.find(dir.string()), std::string::npos) << r.body;
            auto cause = r.body.rfind(": ");
            // The last ": " must have at least two characters after it. For "x: ab", cause is 1
            // and 4 < 5 holds; for "x: a", 4 < 4 fails.
            EXPECT_TRUE(cause != std::string::npos && cause + 3 < r.body.size()) << "no cause in " << r.body;
        }
        EXPECT_EQ(read_file(list), before);
    }
    stop_workspace_watcher(*app.states().get<WorkspaceWatchState>());
}

// An add that fails at any step leaves the chosen folder as it was: what it
// made goes, a configuration it rewrote gets its bytes back, and what the
// user had there stays; nothing is listed.
TEST(WorkspaceCreate, AFailedAddLeavesTheFolderAsItWas) {
    // Comments and a trailing comma do not survive being parsed and written back as JSON, so this
    // text can be restored only from its saved bytes.
    const std::string user_config = "// mine\n{\n  \"model\": \"x/y\", // keep\n  \"default_agent\": \"plan\",\n}\n";
    struct Case {
        const char* name;
        bool folder_exists;
        bool user_files;      // opencode.json with comments, and a file of the user's
        bool list_refused;    // the data folder takes no writes
        bool settings_refused;  // `.opencode` (already there, with skills/) takes no new file
        std::string error_start;
    };
    // Each case sets exactly one of the two refusal flags. That decides which folder is locked and
    // guarantees that the optional lock below holds a value.
    const Case cases[] = {
        {"list refused, new folder", false, false, true, false, "Failed to "},
        {"list refused, user's folder", true, true, true, false, "Failed to "},
        {"list refused, empty folder", true, false, true, false, "Failed to "},
        {"settings refused, user's config rewritten first", true, true, false, true, ""},
        {"settings refused, config made first", true, false, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path data = fresh_dir("add-data");
        DataDirApp app(data);
        const fs::path base = fresh_dir("add-base");
        // The missing folder lies two levels below base, so the clean-up has to remove the parent
        // the add made as well.
        const fs::path folder = c.folder_exists ? base / "project" : base / "new" / "project";
        if (c.folder_exists) fs::create_directories(folder);
        if (c.user_files) {
            write_file(folder / "opencode.json", user_config);
            write_file(folder / "notes.txt", "mine");
        }
        // Both folders are made in advance so the add gets past creating them and fails only when
        // it writes the settings, after the configuration has been handled.
        if (c.settings_refused) fs::create_directories(folder / ".opencode" / "skills");
        // Taken after the preparation and before the lock, so it describes exactly what the user
        // had.
        const auto before = tree_of(base);
        std::optional<UnwritableFolder> locked;
        if (c.list_refused) locked.emplace(data);
        if (c.settings_refused) locked.emplace(folder / ".opencode");
        if (!locked->holds()) GTEST_SKIP() << "this file system cannot make a folder unwritable";
        Reply r = dispatch_and_wait(app, "workspace_create",
                                    {{"folderPath", folder.string()}, {"name", "n"}, {"preset", "starter"}});
        EXPECT_FALSE(r.ok) << r.body;
        EXPECT_EQ(r.body.rfind(c.error_start, 0), 0u) << r.body;
        // Unlocked only after the command has returned, so the clean-up itself had to work while
        // the folder was still refusing changes.
        locked.reset();
        EXPECT_EQ(tree_of(base), before);
        EXPECT_FALSE(fs::exists(data / "tarnwell-workspaces.json"));
    }
}

// The page takes back an add whose sandbox could not be made: the files that
// add made go, a configuration it rewrote gets its bytes back unless someone
// changed it since, an entry it replaced comes back, and the selection
// returns to the workspace selected before.
TEST_F(WorkspaceCommands, ForgetWithUndoAddTakesTheAddBack) {
    fs::path first = fresh_dir("undo-first");
    const std::string id_first = create_local(first, "First")["selectedId"];

    fs::path user = fresh_dir("undo-user");
    write_file(user / "opencode.json", "// mine\n{ \"model\": \"x/y\" }\n");
    write_file(user / "notes.txt", "mine");
    const auto user_before = tree_of(user);
    const std::string id_user = create_local(user, "User")["selectedId"];
    // Confirms that the add really changed the folder; otherwise the restored tree further down
    // would prove nothing.
    ASSERT_NE(tree_of(user), user_before);
    // The selection goes back to First, the workspace selected before this add, and the rewritten
    // opencode.json regains its comments.
    json list = ok("workspace_forget", {{"workspaceId", id_user}, {"undoAdd", true}});
    EXPECT_EQ(list["selectedId"], id_first);
    ASSERT_EQ(list["workspaces"].size(), 1u);
    EXPECT_EQ(list["workspaces"][0]["id"], id_first);
    EXPECT_EQ(tree_of(user), user_before);

    // Changed since the add: the user's version stays, the rest goes.
    fs::path base = fresh_dir("undo-changed");
    fs::path changed = base / "made";
    const std::string id_changed = create_local(changed, "Changed", "minimal")["selectedId"];
    // Replaces the file the add wrote with different content, standing in for an edit made before
    // the add is taken back.
    write_file(changed / "opencode.jsonc", "{ \"model\": \"mine/now\" }");
    ok("workspace_forget", {{"workspaceId", id_changed}, {"undoAdd", true}});
    // The .opencode folder goes, but the edited configuration stays, and so does the folder the
    // add made, because it still holds that file.
    EXPECT_EQ(tree_of(base), (std::map<std::string, std::string>{{"made", "/"}, {"made/opencode.jsonc", "{ \"model\": \"mine/now\" }"}}));

    // Added again over a listed workspace: the earlier entry comes back, with
    // what its own add made.
    const auto first_before = tree_of(first);
    // The same folder gives the same id, so this add replaces the entry named "First". Undoing it
    // must bring that entry back, not leave the list empty.
    create_local(first, "Again", "minimal");
    list = ok("workspace_forget", {{"workspaceId", id_first}, {"undoAdd", true}});
    ASSERT_EQ(list["workspaces"].size(), 1u);
    EXPECT_EQ(list["workspaces"][0]["name"], "First");
    EXPECT_EQ(list["selectedId"], id_first);
    // Files from the first add belong to the restored entry, so undoing the second add must leave
    // them in place.
    EXPECT_EQ(tree_of(first), first_before);

    // Only once, and only for an add of this run: then it is a plain forget.
    list = ok("workspace_forget", {{"workspaceId", id_first}, {"undoAdd", true}});
    EXPECT_EQ(list["workspaces"], json::array());
    // The entry is gone but the tree is unchanged: with no add left to take back, undoAdd removes
    // no files.
    EXPECT_EQ(tree_of(first), first_before);
}

}  // namespace
}  // namespace corvina::workspace
