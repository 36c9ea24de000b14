// The workspace list model: ids, path normalisation, the strict reader, the
// loader's repairs and the file form.
#include "support/test_env.h"
#include "util/env.h"
#include "workspace/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

// Covers the stored workspace list from text to disk and back. Most tests feed strings or
// hand-built lists to the reader, the repair and the renderer, and pass the repair its clock as an
// argument so that creation times can be compared exactly. The file tests go through a HeadlessApp
// instead, where loading already includes the repair, and first put the list's path into the state
// they need. Expected ids recur: one worked out in the first test stands for the same address
// later.
fs::path list_file(App& app) { return *workspace_state_path(app); }

TEST(WorkspaceIds, AreTwelveHexDigitsOfSha256) {
    struct Case {
        std::string got, want;
    };
    // For the remote ids, a directory that is absent or blank gives the same id, and " sub " the
    // same as "sub", so stray blanks don't make a second workspace. The no-break space before w1
    // is trimmed too: plain "w1" gives the same ws_98822d96901a in a later test. With both parts
    // absent, the text hashed is still "tarnwell::".
    const Case cases[] = {
        {stable_workspace_id(""), "ws_e3b0c44298fc"},
        {stable_workspace_id("/srv/corvina/alpha"), "ws_b44efcb63338"},
        {remote_workspace_id("http://h:1", std::nullopt), "ws_4dfe772797c1"},
        {remote_workspace_id("http://h:1", "   "), "ws_4dfe772797c1"},
        {remote_workspace_id("http://h:1", " sub "), "ws_e212e36117b4"},
        {remote_workspace_id("http://h:1", "sub"), "ws_e212e36117b4"},
        {tarnwell_workspace_id("https://t", std::nullopt), "ws_4eac5c1bb446"},
        {tarnwell_workspace_id("https://t", "\u00a0w1 "), "ws_98822d96901a"},
        {tarnwell_workspace_id(std::nullopt, std::nullopt), stable_workspace_id("tarnwell::")},
    };
    for (auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(WorkspacePaths, NormaliseTrimsExpandsAndCanonicalises) {
    // HOME must name an existing folder, or canonical throws. The "~" results are compared with
    // the resolved path, which matters when HOME is a link.
    const fs::path home = fs::canonical(std::getenv("HOME"));
    const fs::path real = fresh_dir("normalise");
    fs::create_directories(real / "sub");
    const std::string missing = (real / "missing" / "x").string();
    struct Case {
        std::string in, want;
    };
    // The tilde is expanded alone or before a separator, and a run of mixed separators counts as
    // one; ~name stays as text. An existing folder loses its sub/.. detour, while missing paths
    // come back as given, the relative one without being joined to the current folder. Blank
    // input, the wide space U+3000 included, gives an empty string.
    const Case cases[] = {
        {"", ""},
        {" \t\u3000 ", ""},
        {"~", home.string()},
        {"~/", home.string()},
        {"~/nowhere-else", (home / "nowhere-else").string()},
        {"~\\\\//nowhere-else", (home / "nowhere-else").string()},
        {"~name", "~name"},
        {"  " + (real / "sub" / ".." / "sub").string() + "\n", (real / "sub").string()},
        {missing, missing},
        {"relative/missing", "relative/missing"},
    };
    for (auto& [in, want] : cases) EXPECT_EQ(normalize_workspace_path(in), want) << in;
}

TEST(WorkspacePaths, TildeStaysWithoutAHomeFolder) {
    // Copied because setenv may invalidate the storage getenv points to. HOME belongs to the whole
    // process and must be put back for later tests; the checks between are EXPECT, so a failure
    // doesn't skip the restoring line.
    std::string saved = std::getenv("HOME");
    ::setenv("HOME", "  ", 1);
    EXPECT_EQ(normalize_workspace_path(" ~ "), "~");
    EXPECT_EQ(normalize_workspace_path("~/x"), "~/x");
    ::setenv("HOME", saved.c_str(), 1);
}

// Several repairs meet here: the old activeId key is read as the selection, the first id is
// recomputed from the trimmed path and the selection follows it, the absent watch copies the
// selection, and the unknown key extra is dropped. The second id already fits its base URL and
// stays.
TEST(WorkspaceStateFile, OldFileIsRepairedIntoTheCurrentForm) {
    const std::string old_file = R"({
  "version": 3,
  "activeId": "ws_stale000001",
  "workspaces": [
    {"id": "ws_stale000001", "name": "A", "path": "  /nonexistent/corvina/a ", "preset": "starter", "extra": {"x": 1}},
    {"id": "ws_4dfe772797c1", "name": "R", "path": "", "preset": "remote", "createdAt": 42,
     "workspaceType": "remote", "baseUrl": "http://h:1", "tarnwellHostUrl": "https://t"}
  ]
})";
    // These fields are written as null when unset, not left out. The tail also closes its entry,
    // comma included, so it only fits one that has another behind it.
    const std::string nulls = R"(
      "remoteType": null,
      "baseUrl": null,
      "directory": null,
      "displayName": null,
      "tarnwellHostUrl": null,
      "tarnwellToken": null,
      "tarnwellClientToken": null,
      "tarnwellHostToken": null,
      "tarnwellWorkspaceId": null,
      "tarnwellWorkspaceName": null,
      "sandboxBackend": null,
      "sandboxRunId": null,
      "sandboxContainerName": null
    },)";
    const std::string want = R"({
  "version": 5,
  "selectedWorkspaceId": "ws_56a1a8ff391e",
  "watchedWorkspaceId": "ws_56a1a8ff391e",
  "workspaces": [
    {
      "id": "ws_56a1a8ff391e",
      "name": "A",
      "path": "/nonexistent/corvina/a",
      "preset": "starter",
      "createdAt": 998,
      "workspaceType": "local",)" + nulls + R"(
    {
      "id": "ws_4dfe772797c1",
      "name": "R",
      "path": "",
      "preset": "remote",
      "createdAt": 42,
      "workspaceType": "remote",
      "remoteType": null,
      "baseUrl": "http://h:1",
      "directory": null,
      "displayName": null,
      "tarnwellHostUrl": "https://t",
      "tarnwellToken": null,
      "tarnwellClientToken": null,
      "tarnwellHostToken": null,
      "tarnwellWorkspaceId": null,
      "tarnwellWorkspaceName": null,
      "sandboxBackend": null,
      "sandboxRunId": null,
      "sandboxContainerName": null
    }
  ]
})";
    auto state = parse_workspace_state(old_file);
    ASSERT_TRUE(state) << state.error();
    // With now at 1000 and two entries, the first gets 1000 - 2 + 0 = 998. The second keeps its
    // own 42 but still counts towards the two.
    repair_workspace_state(*state, 1000);
    EXPECT_EQ(render_workspace_state(*state), want);
}

TEST(WorkspaceStateFile, StrictReadFailuresNameTheProblem) {
    // Left without its closing brace so that a case can append one more field and then close it.
    const std::string ws = R"({"id": "a", "name": "n", "path": "/p", "preset": "starter")";
    struct Case {
        std::string text, want;
    };
    // A key read under its old name is reported under the current one, so activeId beside
    // selectedWorkspaceId is a duplicate. A selection may be absent but not null. A wrong value
    // carries its own path, a missing field the path of the object lacking it, and a duplicate no
    // path, even inside an entry. The version must fit eight bits, which rules out 300 and -1.
    const Case cases[] = {
        {R"({"workspaces": [], "workspaces": []})", "duplicate field `workspaces`"},
        {R"({"activeId": "a", "selectedWorkspaceId": "a", "workspaces": []})", "duplicate field `selectedWorkspaceId`"},
        {R"({"workspaces": [)" + ws + R"(, "name": "m"}]})", "duplicate field `name`"},
        {R"({"version": 300, "workspaces": []})", "invalid value: integer `300`, expected u8 at `version`"},
        {R"({"version": -1, "workspaces": []})", "invalid value: integer `-1`, expected u8 at `version`"},
        {R"({"version": 5})", "missing field `workspaces`"},
        {R"({"selectedWorkspaceId": null, "workspaces": []})", "invalid type: null, expected a string at `selectedWorkspaceId`"},
        {R"({"watchedWorkspaceId": 3, "workspaces": []})", "invalid type: integer `3`, expected a string at `watchedWorkspaceId`"},
        {R"({"workspaces": [)" + ws + R"(, "workspaceType": null}]})",
         "invalid type: null, expected a string at `workspaces[0].workspaceType`"},
        {R"({"workspaces": [)" + ws + R"(, "workspaceType": "cloud"}]})",
         "unknown variant `cloud`, expected `local` or `remote` at `workspaces[0].workspaceType`"},
        {R"({"workspaces": [)" + ws + R"(, "remoteType": "ssh"}]})",
         "unknown variant `ssh`, expected `opencode` or `tarnwell` at `workspaces[0].remoteType`"},
        {R"({"workspaces": [{"id": "a", "name": "n", "path": "/p"}]})", "missing field `preset` at `workspaces[0]`"},
        {R"({"workspaces": [)" + ws + R"(, "createdAt": 1.5}]})",
         "invalid type: floating point `1.5`, expected u64 at `workspaces[0].createdAt`"},
        {R"([])", "invalid type: sequence, expected struct WorkspaceState"},
    };
    for (auto& [text, want] : cases) {
        auto got = parse_workspace_state(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), want) << text;
    }
    // Text that does not parse is placed by line and column, in Chinese.
    const Case unreadable[] = {
        {"", "第 1 行第 1 列读取值时出现语法错误"},
        {R"({"workspaces": []} x)", "第 1 行第 20 列读取值时出现语法错误"},
        {"{\"workspaces\": [],}", "第 1 行第 19 列读取键时出现语法错误"},
    };
    // Columns count from 1 and point at the character that could not be read: in the second text
    // the brace is column 18, the blank 19 and the x 20. Only the start of the message is
    // compared.
    for (auto& [text, want] : unreadable) {
        auto got = parse_workspace_state(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().rfind(want, 0), 0u) << got.error();
    }
}

TEST(WorkspaceStateFile, VersionsBelowFiveAreRaised) {
    // An empty string leaves the field out, which also ends as 5. Higher versions are kept, up to
    // 255, the largest the reader accepts.
    for (auto [version, want] : {std::pair{"", 5}, {"\"version\": 3,", 5}, {"\"version\": 7,", 7}, {"\"version\": 255,", 255}}) {
        auto s = parse_workspace_state(std::string("{") + version + "\"workspaces\": []}");
        ASSERT_TRUE(s) << version;
        repair_workspace_state(*s, 10);
        EXPECT_EQ(s->version, want) << version;
    }
}

// The id comes from the same path, so the repair has nothing to correct but a missing creation
// time. It must be computed before path is moved from.
WorkspaceInfo local(std::string path, std::optional<uint64_t> created = std::nullopt) {
    WorkspaceInfo w;
    w.id = stable_workspace_id(path);
    w.name = "n";
    w.path = std::move(path);
    w.preset = "starter";
    w.created_at = created;
    return w;
}

TEST(WorkspaceStateFile, CreationTimesKeepListOrderBelowNow) {
    WorkspaceState s;
    // A missing time is now minus the list's length plus the index: 100 - 3 + 0 = 97, then 98 and
    // 99.
    s.workspaces = {local("/nonexistent/1"), local("/nonexistent/2"), local("/nonexistent/3")};
    repair_workspace_state(s, 100);
    EXPECT_EQ(s.workspaces[0].created_at, 97u);
    EXPECT_EQ(s.workspaces[1].created_at, 98u);
    EXPECT_EQ(s.workspaces[2].created_at, 99u);

    WorkspaceState only_second;
    // The index runs over the whole list, not just the entries without a time, so the middle one
    // gets 97 + 1 = 98.
    only_second.workspaces = {local("/nonexistent/1", 5), local("/nonexistent/2"), local("/nonexistent/3", 6)};
    repair_workspace_state(only_second, 100);
    EXPECT_EQ(only_second.workspaces[0].created_at, 5u);
    EXPECT_EQ(only_second.workspaces[1].created_at, 98u);
    EXPECT_EQ(only_second.workspaces[2].created_at, 6u);

    WorkspaceState early;
    early.workspaces = {local("/nonexistent/1"), local("/nonexistent/2")};
    // The subtraction stops at zero before the index is added: 1 - 2 becomes 0, giving 0 and 1.
    // Clamping the sum instead would give 0 twice.
    repair_workspace_state(early, 1);
    EXPECT_EQ(early.workspaces[0].created_at, 0u);
    EXPECT_EQ(early.workspaces[1].created_at, 1u);
}

TEST(WorkspaceStateFile, SelectionAndWatchRepairs) {
    // A stale watch follows the selection; duplicates keep their shared id.
    WorkspaceState s;
    s.selected_workspace_id = "ws_unlisted";
    s.watched_workspace_id = "ws_gone";
    s.workspaces = {local("/nonexistent/corvina/a"), local("/nonexistent/corvina/a")};
    repair_workspace_state(s, 10);
    EXPECT_EQ(s.selected_workspace_id, "ws_unlisted");  // only bootstrap repairs the selection
    EXPECT_EQ(s.watched_workspace_id, "ws_unlisted");
    EXPECT_EQ(s.workspaces.size(), 2u);
    EXPECT_EQ(s.workspaces[0].id, s.workspaces[1].id);

    // A stale id that was watched moves with its workspace.
    WorkspaceState moved;
    moved.workspaces = {local("/nonexistent/corvina/a"), local("/nonexistent/corvina/b")};
    moved.workspaces[1].id = "ws_old";
    moved.selected_workspace_id = moved.workspaces[0].id;
    // The watch must be matched with its entry before the old id is replaced. Otherwise it would
    // look unlisted and fall back to the selection, which is the other workspace.
    moved.watched_workspace_id = "ws_old";
    repair_workspace_state(moved, 10);
    EXPECT_EQ(moved.watched_workspace_id, "ws_f1e2051660c9");
    EXPECT_EQ(moved.selected_workspace_id, "ws_56a1a8ff391e");

    // A list changed by the repair with nothing selected selects the first.
    WorkspaceState none;
    none.workspaces = {local("/nonexistent/corvina/a")};
    none.workspaces[0].id = "ws_old";
    repair_workspace_state(none, 10);
    EXPECT_EQ(none.selected_workspace_id, "ws_56a1a8ff391e");
    EXPECT_EQ(none.watched_workspace_id, "ws_56a1a8ff391e");

    // An empty list copies whatever the selection holds into the watch.
    WorkspaceState empty;
    empty.selected_workspace_id = "ws_stale";
    repair_workspace_state(empty, 10);
    EXPECT_EQ(empty.watched_workspace_id, "ws_stale");
}

TEST(WorkspaceStateFile, RemoteIdsComeFromTheirAddressFields) {
    WorkspaceState s;
    WorkspaceInfo remote;
    remote.id = "x";
    remote.name = "r";
    remote.preset = "remote";
    remote.workspace_type = WorkspaceType::remote;
    remote.base_url = "http://h:1";
    remote.directory = " sub ";
    // Set before the copy below, so the first entry has a host URL too and still gets the id of
    // its base URL and directory: remote_type decides, not which fields are filled. The second
    // ignores the base URL it inherited.
    remote.tarnwell_host_url = "https://t";
    WorkspaceInfo tarnwell = remote;
    tarnwell.remote_type = RemoteType::tarnwell;
    tarnwell.tarnwell_workspace_id = "w1";
    s.workspaces = {remote, tarnwell};
    repair_workspace_state(s, 10);
    EXPECT_EQ(s.workspaces[0].id, "ws_e212e36117b4");
    EXPECT_EQ(s.workspaces[1].id, "ws_98822d96901a");
}

TEST(WorkspaceStateFile, MissingFileLoadsEmptyAndCreatesNothing) {
    HeadlessApp app;
    fs::remove(list_file(app));
    auto s = load_workspace_state(app);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->version, 5);
    EXPECT_EQ(s->selected_workspace_id, "");
    EXPECT_EQ(s->watched_workspace_id, "");
    EXPECT_TRUE(s->workspaces.empty());
    EXPECT_FALSE(fs::exists(list_file(app)));
}

TEST(WorkspaceStateFile, LoadingRepairsWithTheCurrentTime) {
    HeadlessApp app;
    write_file(list_file(app), R"({"workspaces": [{"id": "x", "name": "n", "path": "/nonexistent/corvina/a", "preset": "p"}]})");
    // The repair reads its clock between this call and the later now_ms(). One entry gets that
    // time minus 1, hence the + 1 in the lower bound.
    uint64_t before = now_ms();
    auto s = load_workspace_state(app);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->workspaces[0].id, "ws_56a1a8ff391e");
    EXPECT_EQ(s->selected_workspace_id, "ws_56a1a8ff391e");
    EXPECT_GE(*s->workspaces[0].created_at + 1, before);
    EXPECT_LT(*s->workspaces[0].created_at, now_ms());
}

TEST(WorkspaceStateFile, ReadErrorsOtherThanMissingAreReported) {
    HeadlessApp app;
    const fs::path path = list_file(app);
    fs::remove_all(path);
    fs::create_directories(path);  // a folder where the file belongs
    auto s = load_workspace_state(app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to read " + path.string() + ": Is a directory");
    fs::remove_all(path);

    // The byte 0xff cannot occur in UTF-8. It is reported as a failed read, not a failed parse,
    // although the JSON around it is well formed.
    write_file(path, "{\"workspaces\": [], \"x\": \"\xff\"}");
    s = load_workspace_state(app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().rfind("Failed to read " + path.string() + ": ", 0), 0u) << s.error();

    write_file(path, "{\"version\": 300, \"workspaces\": []}");
    s = load_workspace_state(app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to parse " + path.string() + ": invalid value: integer `300`, expected u8 at `version`");
    fs::remove(path);
}

TEST(WorkspaceStateFile, SavedFileIsPrivateAndComplete) {
    HeadlessApp app;
    const fs::path path = list_file(app);
    write_file(path, R"({"workspaces": []})");
    auto s = load_workspace_state(app);
    ASSERT_TRUE(s);
    ASSERT_TRUE(save_workspace_state(app, *s));
    EXPECT_EQ(read_file(path),
              "{\n  \"version\": 5,\n  \"selectedWorkspaceId\": \"\",\n  \"watchedWorkspaceId\": \"\",\n  \"workspaces\": []\n}");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. The list has fields for tokens, so neither the file nor
    // its folder is open to other users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary files are left beside it.
    int files = 0;
    // The list's own name has this prefix and accounts for the one expected; a leftover sharing it
    // would make two.
    for (auto& e : fs::directory_iterator(path.parent_path())) files += e.path().filename().string().rfind("tarnwell-workspaces", 0) == 0;
    EXPECT_EQ(files, 1);
    fs::remove(path);
}

TEST(WorkspaceList, LeavesOutABlankWatchAndTheVersion) {
    WorkspaceState s;
    s.watched_workspace_id = "  ";
    s.workspaces = {local("/nonexistent/corvina/a", 1)};
    // These 33 characters end at the quote opening the entry's first key, so a watchedId before
    // workspaces would break the match. An empty selection is still written.
    EXPECT_EQ(to_json(workspace_list_result(s)).dump().substr(0, 33), R"({"selectedId":"","workspaces":[{")");
    s.watched_workspace_id = "ws_1";
    s.selected_workspace_id = "ws_2";
    json list = to_json(workspace_list_result(s));
    EXPECT_EQ(list["selectedId"], "ws_2");
    EXPECT_EQ(list["watchedId"], "ws_1");
    EXPECT_FALSE(list.contains("version"));
    // The 19 keys of the stored form plus pathMissing; an unset pendingTrust adds none.
    EXPECT_EQ(list["workspaces"][0].size(), 20u);
    EXPECT_TRUE(list["workspaces"][0]["sandboxContainerName"].is_null());
}

TEST(WorkspaceList, TellsALocalWorkspaceWhoseFolderIsGone) {
    auto dir = fresh_dir("workspace-list-missing");
    fs::create_directories(dir / "here");
    WorkspaceState s;
    s.workspaces = {local((dir / "here").string(), 1), local((dir / "gone").string(), 2)};
    json list = to_json(workspace_list_result(s));
    EXPECT_EQ(list["workspaces"][0]["pathMissing"], false);
    EXPECT_EQ(list["workspaces"][1]["pathMissing"], true);
    // The stored form keeps its own keys.
    EXPECT_FALSE(to_json(s)["workspaces"][1].contains("pathMissing"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvina::workspace
