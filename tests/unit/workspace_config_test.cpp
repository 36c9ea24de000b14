// The per-workspace settings file `.opencode/tarnwell.json` and its commands.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "workspace/tarnwell_config.h"

#include <gtest/gtest.h>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

// The test framework builds a new fixture, and with it a new `app`, for each test, so no state
// passes between tests through the app. Within one test the calls are linked by the settings file
// on disk: `call` runs a command against it and `settings` shows what the command left there.
class WorkspaceConfigCommands : public ::testing::Test {
protected:
    // Goes through the dispatcher by command name, so refusals of badly shaped arguments come back
    // the same way as the errors of the command itself: `ok` false and the message in `body`.
    Reply call(std::string_view name, const json& args) { return dispatch_and_wait(app, name, args); }
    // Returns the raw text, because comments, line ends and indentation are part of what is
    // compared and parsing would lose them.
    std::string settings(const fs::path& dir) { return read_file(dir / ".opencode" / "tarnwell.json"); }
    HeadlessApp app;
};

TEST_F(WorkspaceConfigCommands, ReadingWithoutAFileAnswersTheBuiltInRecord) {
    fs::path dir = fresh_dir("cfg-read");
    // The spaces around the path must be trimmed before it is used: the expected answer below
    // names the folder without them.
    Reply r = call("workspace_tarnwell_read", {{"workspacePath", " " + dir.string() + " "}});
    ASSERT_TRUE(r.ok) << r.body;
    // Compared as text, which also fixes the member order and the absence of `reload`. The folder
    // is pasted in unescaped, so its path must not hold characters that JSON would escape.
    EXPECT_EQ(r.body, R"({"version":1,"workspace":null,"authorizedRoots":[")" + dir.string() + R"("]})");
    // A read must leave no trace: the built-in record is only answered, not saved.
    EXPECT_FALSE(fs::exists(dir / ".opencode"));
}

// Each row must fail with exactly the given text. The rows cover blank paths, relative paths and a
// `config` argument of the wrong shape.
TEST_F(WorkspaceConfigCommands, BlankAndRelativePathsAreRefused) {
    struct Case {
        const char* command;
        json args;
        std::string want;
    };
    // Where both paths are blank, `workspacePath` is the one reported, so it is checked first. A
    // no-break space counts as blank too. The list `{1, nullptr, json::array()}` becomes a JSON
    // array, because its elements are not key and value pairs; the record must be an object even
    // if an array has plausible values in it. Type errors end with the path of the member, such as
    // `reload.auto`.
    const Case cases[] = {
        {"workspace_tarnwell_read", {{"workspacePath", "  "}}, "workspacePath is required"},
        {"workspace_tarnwell_write", {{"workspacePath", "\t"}, {"config", {{"version", 1}}}}, "workspacePath is required"},
        {"workspace_add_authorized_root", {{"workspacePath", " "}, {"folderPath", " "}}, "workspacePath is required"},
        {"workspace_add_authorized_root", {{"workspacePath", "/w"}, {"folderPath", "\u00a0"}}, "folderPath is required"},
        {"workspace_tarnwell_write", {{"workspacePath", "rel/ws"}, {"config", {{"version", 1}}}},
         "workspacePath must be an absolute path"},
        {"workspace_add_authorized_root", {{"workspacePath", "rel/ws"}, {"folderPath", "/x"}}, "workspacePath must be an absolute path"},
        {"workspace_tarnwell_write", {{"workspacePath", "/w"}, {"config", {{"authorizedRoots", json::array()}}}},
         "invalid args `config` for command `workspace_tarnwell_write`: missing field `version`"},
        {"workspace_tarnwell_write", {{"workspacePath", "/w"}, {"config", {{"version", 1}, {"authorizedRoots", nullptr}}}},
         "invalid args `config` for command `workspace_tarnwell_write`: invalid type: null, expected a sequence at "
         "`authorizedRoots`"},
        {"workspace_tarnwell_write", {{"workspacePath", "/w"}, {"config", {1, nullptr, json::array()}}},
         "invalid args `config` for command `workspace_tarnwell_write`: invalid type: sequence, expected struct "
         "WorkspaceTarnwellConfig"},
        {"workspace_tarnwell_write", {{"workspacePath", "/w"}, {"config", {{"version", 1}, {"reload", {{"auto", "yes"}}}}}},
         "invalid args `config` for command `workspace_tarnwell_write`: invalid type: string \"yes\", expected a boolean at "
         "`reload.auto`"},
    };
    for (auto& c : cases) {
        Reply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.args.dump();
        EXPECT_EQ(r.body, c.want) << c.args.dump();
    }
    // A relative workspace path that got through would be resolved against the current directory
    // and leave its folder there.
    EXPECT_FALSE(fs::exists("rel"));
}

TEST_F(WorkspaceConfigCommands, AddingRootsExtendsAndRewritesTheFile) {
    fs::path dir = fresh_dir("cfg-add");
    const std::string ws = dir.string();
    // No file exists yet, so the command starts from the built-in record, whose list already holds
    // the workspace folder, and appends the trimmed `/data/a`. That is why two roots are expected
    // after one call.
    Reply r = call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", " /data/a "}});
    ASSERT_TRUE(r.ok) << r.body;
    // The reply has the shape of a finished process, with a status and both output streams, and
    // the whole text is fixed here, member order included.
    EXPECT_EQ(r.body, R"({"ok":true,"status":0,"stdout":"Updated authorizedRoots","stderr":""})");
    // A newly created file is indented by two spaces, writes the missing workspace as null and
    // ends without a line break.
    EXPECT_EQ(settings(dir), "{\n  \"version\": 1,\n  \"workspace\": null,\n  \"authorizedRoots\": [\n    \"" + ws +
                                 "\",\n    \"/data/a\"\n  ]\n}");
    // Adding a root that is already listed succeeds but must not list it twice, so the count stays
    // at 2.
    for (std::string again : {ws, std::string("/data/a")}) {
        ASSERT_TRUE(call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", again}}).ok);
    }
    EXPECT_EQ(json::parse(settings(dir))["authorizedRoots"].size(), 2u);
    // Roots are compared as exact text. A different case or a trailing slash makes a new entry, so
    // these two bring the list from 2 to 4, in the order they were added.
    for (std::string near : {std::string("/DATA/a"), std::string("/data/a/")}) {
        ASSERT_TRUE(call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", near}}).ok);
    }
    EXPECT_EQ(json::parse(settings(dir))["authorizedRoots"],
              json::array({ws, "/data/a", "/DATA/a", "/data/a/"}));

    // Members of other programs and the file's own layout stay; an unchanged
    // list changes nothing, and a new root joins the list where it is.
    const std::string own = R"({"version": 2, "extra": 1, "authorizedRoots": ["/x"], "reload": {}})";
    write_file(dir / ".opencode" / "tarnwell.json", own);
    // `/x` is already listed, so not even the one-line layout may change. The workspace folder is
    // not added either: it is a root by default only when there is no file.
    ASSERT_TRUE(call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", "/x"}}).ok);
    EXPECT_EQ(settings(dir), own);
    // The new root is inserted into the existing text of the list. `version` stays 2 and the empty
    // `reload` stays `{}` and is not filled up with nulls.
    ASSERT_TRUE(call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", "/y"}}).ok);
    EXPECT_EQ(settings(dir), R"({"version": 2, "extra": 1, "authorizedRoots": ["/x", "/y"], "reload": {}})");
}

// The blueprint (template sessions) and other members the record does not
// hold survive every rewrite of the file: the automatic-reload switch, the
// settings card's write, a new authorised folder.
TEST_F(WorkspaceConfigCommands, RewritesKeepMembersTheRecordDoesNotHold) {
    fs::path dir = fresh_dir("cfg-blueprint");
    const std::string ws = dir.string();
    // The inner objects sit on one line with spaces inside their braces, unlike the layout of a
    // newly created file, so a rewrite that formatted the whole file again would show up in the
    // comparison.
    const std::string file = "{\n  \"version\": 1,\n  \"workspace\": { \"name\": \"Team\", \"createdAt\": 5, \"preset\": \"starter\" },\n"
                             "  \"authorizedRoots\": [\"" + ws + "\"],\n"
                             "  \"blueprint\": { \"sessions\": [{ \"id\": \"t1\", \"title\": \"Start\" }] }\n}";
    write_file(dir / ".opencode" / "tarnwell.json", file);
    // The record handed to the caller has no `blueprint`. Writing it back therefore has to merge
    // it into the text on disk; replacing the file with the record would lose that member.
    json record = json::parse(call("workspace_tarnwell_read", {{"workspacePath", ws}}).body);
    record["reload"] = {{"auto", false}, {"resume", false}};
    Reply r = call("workspace_tarnwell_write", {{"workspacePath", ws}, {"config", record}});
    ASSERT_TRUE(r.ok) << r.body;
    // Only two things differ from the text before: a comma after `blueprint`, which is no longer
    // last, and the `reload` block at the end, indented one step deeper for its own members.
    const std::string switched = "{\n  \"version\": 1,\n  \"workspace\": { \"name\": \"Team\", \"createdAt\": 5, \"preset\": \"starter\" },\n"
                                 "  \"authorizedRoots\": [\"" + ws + "\"],\n"
                                 "  \"blueprint\": { \"sessions\": [{ \"id\": \"t1\", \"title\": \"Start\" }] },\n"
                                 "  \"reload\": {\n    \"auto\": false,\n    \"resume\": false\n  }\n}";
    EXPECT_EQ(settings(dir), switched);

    // Switching back off again removes only what the record no longer has.
    record.erase("reload");
    // A member missing from the record is removed only if the record could have held it. `reload`
    // is such a member and goes; `blueprint` is just as absent from the record but is unknown to
    // it, so it stays.
    ASSERT_TRUE(call("workspace_tarnwell_write", {{"workspacePath", ws}, {"config", record}}).ok);
    EXPECT_EQ(json::parse(settings(dir))["blueprint"]["sessions"][0]["id"], "t1");
    EXPECT_FALSE(json::parse(settings(dir)).contains("reload"));
    // Adding a root is a separate command with its own rewrite, so it has to be checked for the
    // same loss.
    ASSERT_TRUE(call("workspace_add_authorized_root", {{"workspacePath", ws}, {"folderPath", "/more"}}).ok);
    EXPECT_EQ(json::parse(settings(dir))["blueprint"]["sessions"][0]["title"], "Start");
}

// The automatic-reload switch as the page makes it: the record read, its
// `reload.auto` changed, the record written back. Whatever the user wrote
// around it (comments, trailing commas, a byte-order mark, CRLF, members of
// their own inside `workspace` and `reload`) stays byte for byte.
TEST_F(WorkspaceConfigCommands, TheReloadSwitchChangesOnlyItsValueInAHandWrittenFile) {
    // The plain variant holds members the record does not know, `x-color` and `note`, inside
    // objects it does know. Keeping unknown members at the top level alone would not be enough.
    const std::string plain = "{\n  \"version\": 1,\n  \"workspace\": {\"name\": \"wsB by hand\", \"x-color\": \"blue\"},\n"
                              "  \"authorizedRoots\": [\"/w\"],\n  \"reload\": {\"auto\": true, \"resume\": false, \"note\": \"mine\"}\n}\n";
    // The comments stand next to the values being compared, and one follows the very value that
    // changes, so replacing more than the value itself would damage them.
    const std::string commented = "{\n  // written by hand\n  \"version\": 1,\n"
                                  "  \"workspace\": {\"name\": \"wsB by hand\", \"x-color\": \"blue\"}, /* mine */\n"
                                  "  \"authorizedRoots\": [\n    \"/w\", // the folder itself\n  ],\n"
                                  "  \"reload\": {\n    \"auto\": true, // switched in the window\n    \"resume\": false,\n"
                                  "    \"note\": \"mine\",\n  },\n}\n";
    std::string marked = "\xEF\xBB\xBF" + commented;
    // Turns each line end into CRLF. The insert at `at` moves the line feed to `at + 1`, so the
    // search has to go on from `at + 2`; starting one earlier would find the same line feed again
    // and never end. In "a\nb" the feed is at 1, moves to 2, and the search resumes at 3.
    for (size_t at = marked.find('\n'); at != std::string::npos; at = marked.find('\n', at + 2)) marked.insert(at, "\r");
    for (const std::string& before : {plain, commented, marked}) {
        fs::path dir = fresh_dir("cfg-switch");
        write_file(dir / ".opencode" / "tarnwell.json", before);
        Reply read = call("workspace_tarnwell_read", {{"workspacePath", dir.string()}});
        ASSERT_TRUE(read.ok) << read.body;
        json record = json::parse(read.body);
        EXPECT_EQ(record["workspace"]["name"], "wsB by hand");
        // `note` is in the file but not in the record, so the record written back cannot restore
        // it. It survives only because the write leaves the surrounding text alone.
        EXPECT_EQ(record["reload"], json({{"auto", true}, {"resume", false}}));
        record["reload"]["auto"] = false;
        Reply r = call("workspace_tarnwell_write", {{"workspacePath", dir.string()}, {"config", record}});
        ASSERT_TRUE(r.ok) << r.body;
        std::string want = before;
        // The expected text is built from the original by changing this one spot. The searched
        // text is 12 characters long and occurs once in each variant; its replacement is one
        // character longer, so everything after it shifts by one.
        const size_t at = want.find("\"auto\": true");
        want.replace(at, 12, "\"auto\": false");
        EXPECT_EQ(settings(dir), want);
    }
}

// A file that leaves members out (no `authorizedRoots`, no `resume`, no
// `reload` at all) gains only the switch: the record read back holds the
// empty list and nulls the reader stands in for them, and those are not
// written.
TEST_F(WorkspaceConfigCommands, TheReloadSwitchAddsNoMemberTheFileLeftOut) {
    struct Case {
        const char* before;
        json reload;  // what the page sends
        const char* after;
    };
    // In the first row the page sends `resume` as null, but the file never had it, so only `auto`
    // changes. In the second the whole `reload` block is new: it goes after the comment, takes
    // over the tab indentation, and gets a trailing comma because the last member before it had
    // one.
    const Case cases[] = {
        {"{\r\n  \"version\": 1, // mine\r\n  \"reload\": {\"auto\": true},\r\n}\r\n", {{"auto", false}, {"resume", nullptr}},
         "{\r\n  \"version\": 1, // mine\r\n  \"reload\": {\"auto\": false},\r\n}\r\n"},
        {"\xEF\xBB\xBF{\n\t\"version\": 1,\n\t/* no roots */\n}\n", {{"auto", false}},
         "\xEF\xBB\xBF{\n\t\"version\": 1,\n\t/* no roots */\n\t\"reload\": {\n\t\t\"auto\": false\n\t},\n}\n"},
    };
    for (const Case& c : cases) {
        fs::path dir = fresh_dir("cfg-left-out");
        write_file(dir / ".opencode" / "tarnwell.json", c.before);
        Reply read = call("workspace_tarnwell_read", {{"workspacePath", dir.string()}});
        ASSERT_TRUE(read.ok) << read.body;
        json record = json::parse(read.body);
        // A file without the member reads as an empty list, while a missing file reads as a list
        // with the workspace folder. Neither this list nor the null workspace may appear in the
        // file after the write.
        EXPECT_EQ(record["authorizedRoots"], json::array());
        record["reload"] = c.reload;
        Reply r = call("workspace_tarnwell_write", {{"workspacePath", dir.string()}, {"config", record}});
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(settings(dir), c.after) << c.before;
    }
}

TEST_F(WorkspaceConfigCommands, ABrokenSettingsFileIsNeverReplaced) {
    fs::path dir = fresh_dir("cfg-broken");
    // Cut off in the middle of the list, as a half-saved file would be. The root in it can be
    // recognised, but the commands must not go on with a partial record.
    const std::string broken = "{\"version\": 1, \"authorizedRoots\": [\"/a\"";
    write_file(dir / ".opencode" / "tarnwell.json", broken);
    const std::string path = (dir / ".opencode" / "tarnwell.json").string();
    // Both commands get the same arguments; the read command still reports the parse failure, not
    // the `folderPath` it has no use for.
    for (const char* command : {"workspace_add_authorized_root", "workspace_tarnwell_read"}) {
        Reply r = call(command, {{"workspacePath", dir.string()}, {"folderPath", "/b"}});
        EXPECT_FALSE(r.ok) << command;
        // `rfind` with position 0 tests for a prefix. The path is fixed so the user can find the
        // file, while the parser's own words after it are left open.
        EXPECT_EQ(r.body.rfind("Failed to parse " + path + ": ", 0), 0u) << r.body;
    }
    EXPECT_EQ(settings(dir), broken);
}

TEST_F(WorkspaceConfigCommands, WriteCreatesTheFolderAndKeepsTheRecord) {
    // The workspace lies two levels below the fresh folder, so the write has to create these
    // levels as well as `.opencode`.
    fs::path dir = fresh_dir("cfg-write") / "not" / "yet";
    // An empty `workspace` object is not the same as null: it is kept as an object, and its three
    // fields are written as null.
    json config = {{"version", 7},
                   {"workspace", json::object()},
                   {"authorizedRoots", json::array()},
                   {"reload", {{"auto", true}, {"resume", nullptr}}}};
    Reply r = call("workspace_tarnwell_write", {{"workspacePath", dir.string()}, {"config", config}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(json::parse(r.body)["stdout"], "Wrote " + (dir / ".opencode" / "tarnwell.json").string());
    // With no file to merge into, the record is written in full, including nulls and the empty
    // list. In an existing file, nulls for members it left out are not written.
    EXPECT_EQ(settings(dir), "{\n  \"version\": 7,\n  \"workspace\": {\n    \"name\": null,\n    \"createdAt\": null,\n"
                             "    \"preset\": null\n  },\n  \"authorizedRoots\": [],\n  \"reload\": {\n    \"auto\": true,\n"
                             "    \"resume\": null\n  }\n}");
    // Reading the file back gives the same record in compact form, so the nulls and the empty list
    // survive the round trip.
    r = call("workspace_tarnwell_read", {{"workspacePath", dir.string()}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, R"({"version":7,"workspace":{"name":null,"createdAt":null,"preset":null},"authorizedRoots":[],)"
                      R"("reload":{"auto":true,"resume":null}})");
}

TEST(WorkspaceConfigRecord, StrictReadingRules) {
    struct Case {
        std::string text, want;  // want empty: reads
    };
    const Case cases[] = {
        {R"({"version": 1, "authorizedRoots": null})", "invalid type: null, expected a sequence at `authorizedRoots`"},
        {R"({"version": 1, "authorizedRoots": ["/a", 2]})", "invalid type: integer `2`, expected a string at `authorizedRoots[1]`"},
        {R"({"version": 1, "workspace": {"createdAt": -1}})", "invalid value: integer `-1`, expected u64 at `workspace.createdAt`"},
        {R"({"version": 1, "workspace": {"createdAt": 2.5}})",
         "invalid type: floating point `2.5`, expected u64 at `workspace.createdAt`"},
        {R"({"version": 4294967296})", "invalid value: integer `4294967296`, expected u32 at `version`"},
        {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at `version`"},
        {R"({"version": null})", "invalid type: null, expected u32 at `version`"},
        {R"({"version": 1, "version": 1})", "duplicate field `version`"},
        {R"({"version": 1, "reload": {"auto": true, "auto": false}})", "duplicate field `auto`"},
        {R"({"version": 4294967295, "x": {"y": [1]}, "workspace": {"name": "n", "z": 1}})", ""},
        {" \n{\"version\": 1}\t\n", ""},
        // Read as the other programs sharing the file read it: comments,
        // trailing commas and a byte-order mark are allowed, nothing else is,
        // and a problem is placed where the user sees it.
        {"\xEF\xBB\xBF{\"version\": 1}", ""},
        {"{\r\n  // mine\r\n  \"version\": 1, /* one */\r\n  \"authorizedRoots\": [\"/a\",],\r\n}\r\n", ""},
        {"{\n  /* \"version\": 2, */\n  \"version\": 1 // \"version\": 3,\n}", ""},
        {"{\n  \"version\": 1, // one\n  \"version\": 1, /* twice */\n}", "duplicate field `version`"},
        // The reader's words are put in Chinese, the text it quotes kept.
        {"{\n  // the folder\n  \"version\": 1,\n  \"authorizedRoots\": ['/a']\n}",
         "第 4 行第 23 列读取值时出现语法错误：无效的字面量，最后读到："
         "'\"authorizedRoots\": [''"},
        {"{\r\n  // mine\r\n  \"version\": 1,,\r\n  \"reload\": null\r\n}\r\n",
         "第 3 行第 16 列读取键时出现语法错误：意外的 ','，应为 字符串"},
        {"{\"version\": 1", "第 1 行第 14 列读取对象时出现语法错误：文本意外结束，应为 '}'"},
        {std::string(600, '[') + std::string(600, ']'), "嵌套超过 512 层"},
    };
    for (auto& [text, want] : cases) {
        auto got = parse_workspace_tarnwell_config(text);
        if (want.empty()) {
            // The streamed message is evaluated only when the check fails, so `error()` is not
            // called on a result that holds a record.
            EXPECT_TRUE(got) << text << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error(), want) << text;
        }
    }
    // These must fail, but the wording is left open: a second value after the object, an empty
    // text, a comment that is never closed, and a doubled comma.
    for (std::string text : {std::string("{\"version\": 1} {}"), std::string(""), std::string("{\"version\": 1 /* open"),
                             std::string("{\"version\": 1,, }")}) {
        EXPECT_FALSE(parse_workspace_tarnwell_config(text)) << text;
    }
    // Reading and writing are not mirror images. A missing list reads as empty and is written as
    // `[]`, a null workspace is written as null, but a null `reload` reads as absent and is left
    // out of the text.
    auto no_roots = parse_workspace_tarnwell_config(R"({"version": 3, "workspace": null, "reload": null})");
    ASSERT_TRUE(no_roots);
    EXPECT_TRUE(no_roots->authorized_roots.empty());
    EXPECT_FALSE(no_roots->workspace);
    EXPECT_EQ(workspace_config_to_json_text(*no_roots), "{\n  \"version\": 3,\n  \"workspace\": null,\n  \"authorizedRoots\": []\n}");
}

// A file written by hand or by another program may leave the version out:
// it reads as the first version. The command argument must still name it.
TEST(WorkspaceConfigRecord, FileWithoutVersionReadsAsTheFirst) {
    struct Case {
        std::string text;
        std::vector<std::string> roots;
    };
    // The roots are compared as well, to show that the missing version does not make the reader
    // drop the rest of the file.
    const Case cases[] = {
        {R"({"authorizedRoots": []})", {}},
        {"\xEF\xBB\xBF{\r\n  // mine\r\n  \"authorizedRoots\": [\"/a\",], /* more */\r\n  \"reload\": {\"auto\": true},\r\n}\r\n", {"/a"}},
        {"{\n\t\"workspace\": {\"name\": \"Team\"}, // no version\n\t\"authorizedRoots\": [\"/b\"]\n}", {"/b"}},
    };
    for (const auto& [text, roots] : cases) {
        auto got = parse_workspace_tarnwell_config(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(got->version, 1u) << text;
        EXPECT_EQ(got->authorized_roots, roots) << text;
    }
    // The same object that reads from a file is refused here, so the default version belongs to
    // the file reader and not to the conversion both need.
    auto argument = workspace_tarnwell_config_from_json(json{{"authorizedRoots", json::array()}});
    ASSERT_FALSE(argument);
    EXPECT_EQ(argument.error(), "missing field `version`");
    EXPECT_FALSE(parse_workspace_tarnwell_config(R"({"version": null})")) << "a version given as null is no version";
}

// This record differs from the one the read command answers without a file: its workspace is
// filled in, with name, preset and creation time, where that answer has null.
TEST(WorkspaceConfigRecord, DefaultRecordIsNamedAfterTheFolder) {
    struct Case {
        std::string path, name;
    };
    // The name is the last part of the path once a trailing slash, `.` and `..` are resolved, so
    // `/srv/..` is the root and has none. With no name left, or with one that is not valid UTF-8
    // such as the byte 0xFF, it falls back to `Workspace`.
    const Case cases[] = {
        {"/srv/alpha", "alpha"}, {"/srv/alpha/", "alpha"}, {"/srv/alpha/.", "alpha"},
        {"/", "Workspace"},      {"/srv/..", "Workspace"}, {"/srv/\xff", "Workspace"},
    };
    for (auto& [path, name] : cases) {
        auto c = default_workspace_config(path, "", 12);
        EXPECT_EQ(c.workspace->name, name) << path;
        // An empty preset is kept as an empty string and does not turn into null.
        EXPECT_EQ(c.workspace->preset, "");
        EXPECT_EQ(c.workspace->created_at, 12u);
        // The root is the path exactly as passed in: `/srv/alpha/` keeps its slash although the
        // name was taken from the resolved form.
        EXPECT_EQ(c.authorized_roots, std::vector<std::string>{path});
        EXPECT_FALSE(c.reload);
    }
}

}  // namespace
}  // namespace corvina::workspace
