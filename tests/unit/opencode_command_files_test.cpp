// opencode_command_list / _write / _delete: the folder of each scope, name
// sanitising, the exact bytes written, listing rules, and the safety of
// writes and deletes (no file outside the folder, no write through a link).
#include "opencode/command_files.h"
#include "opencode_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::call;
using testing::exec;
using testing::ScopedEnv;

// Entries of `extra` are assigned after name and template, so a key they share would replace the
// first value. A null stays in the record as an explicit null, which lets a case tell a null field
// from an absent one.
json command(const std::string& name, const std::string& tmpl, json extra = json::object()) {
    json c{{"name", name}, {"template", tmpl}};
    for (auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// The record and the scope go to the dispatcher as given: `cmd` may also be an array, and a scope
// with spaces around it arrives with them.
Answer write(App& app, const fs::path& project, const json& cmd, const std::string& scope = "workspace") {
    return call(app, "opencode_command_write", {{"scope", scope}, {"projectDir", project.string()}, {"command", cmd}});
}

// Characters that may not stay are dropped, not replaced, so the pieces around them join up:
// "../../etc/passwd" loses its dots and slashes and becomes "etcpasswd". The bytes of non-ASCII
// letters go the same way. A name with nothing left gives nullopt rather than an empty string, so
// a caller can't build a bare ".md" from it.
TEST(OpencodeCommandFiles, NameSanitising) {
    struct Case {
        const char* in;
        std::optional<std::string> want;
    } cases[] = {
        {"/review code", "reviewcode"},  {"  ///deploy  ", "deploy"}, {"a.b-c_d", "ab-c_d"},
        {"../../etc/passwd", "etcpasswd"}, {"Ünïcode-ok", "ncode-ok"}, {"///", std::nullopt},
        {"日本語", std::nullopt},          {"  ", std::nullopt},       {"x/y\\z", "xyz"},
    };
    for (auto& c : cases) EXPECT_EQ(opencode::sanitize_command_name(c.in), c.want) << c.in;
}

// Quotes, backslashes, tabs and line ends get a backslash escape, which keeps a value on its one
// front matter line. The wanted texts are mostly raw strings, so their backslashes are real
// characters of the output.
TEST(OpencodeCommandFiles, FrontMatterQuoting) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
        {"back\\slash", R"("back\\slash")"},
        {"\x01 ünï", "\"\x01 ünï\""},  // other characters are copied unchanged
    };
    for (auto& c : cases) EXPECT_EQ(opencode::quote_frontmatter_value(c.in), c.want) << c.in;
}

// The first case trims the description and strips the blank lines and spaces around the template,
// which then ends in one newline. In the other two a blank description, a null field and a false
// subtask leave no line at all, while both "---" lines are written even with nothing between them.
TEST(OpencodeCommandFiles, WritesTheExactBytes) {
    HeadlessApp app;
    fs::path project = testing::fresh_dir("cmd-bytes");
    struct Case {
        json cmd;
        std::string file, bytes;
    } cases[] = {
        {command("/review code", "\n\n  Review $ARGUMENTS carefully.\n\n",
                 {{"description", "  Review \"code\"  "}, {"agent", "build"}, {"model", "fake/m"}, {"subtask", true}}),
         "reviewcode.md",
         "---\ndescription: \"Review \\\"code\\\"\"\nagent: \"build\"\nmodel: \"fake/m\"\nsubtask: true\n---\n\n"
         "Review $ARGUMENTS carefully.\n"},
        {command("plain", "line one\nline two", {{"description", "   "}, {"agent", nullptr}, {"subtask", false}}),
         "plain.md", "---\n---\n\nline one\nline two\n"},
        {command("two-lines", "x", {{"description", "first\nsecond"}, {"subtask", nullptr}}), "two-lines.md",
         "---\ndescription: \"first\\nsecond\"\n---\n\nx\n"},
    };
    // The cases share one project folder, so plain.md is still there for the replacement after the
    // loop.
    for (auto& c : cases) {
        auto a = write(app, project, c.cmd);
        fs::path file = project / ".opencode" / "commands" / c.file;
        ASSERT_TRUE(a.ok) << a.body;
        EXPECT_EQ(a.body, exec(true, "Wrote " + file.string()));
        EXPECT_EQ(testing::read_file(file), c.bytes) << c.file;
    }
    // The same name again replaces the file.
    ASSERT_TRUE(write(app, project, command("plain", "new")).ok);
    // The new template is shorter than the old one, so any remainder of the earlier content would
    // show up here.
    EXPECT_EQ(testing::read_file(project / ".opencode/commands/plain.md"), "---\n---\n\nnew\n");
    // The six values as an array are accepted as well.
    ASSERT_TRUE(write(app, project, json::array({"arr", "d", "t", nullptr, nullptr, true})).ok);
    // The array is read by position: name, description, template, two nulls that leave no line,
    // then subtask.
    EXPECT_EQ(testing::read_file(project / ".opencode/commands/arr.md"), "---\ndescription: \"d\"\nsubtask: true\n---\n\nt\n");
}

TEST(OpencodeCommandFiles, ScopesAndRefusals) {
    HeadlessApp app;
    fs::path project = testing::fresh_dir("cmd-scope"), xdg = testing::fresh_dir("cmd-xdg");
    ScopedEnv x("XDG_CONFIG_HOME", xdg.c_str());
    // The global scope needs no project folder and is trimmed before it is compared. The
    // comparison keeps case, as the refused "Workspace" below shows. XDG_CONFIG_HOME points into
    // the fixture, so the file doesn't land in the user's own configuration.
    auto global = write(app, "", command("g", "global one"), " global ");
    ASSERT_TRUE(global.ok) << global.body;
    EXPECT_TRUE(fs::is_regular_file(xdg / "opencode" / "commands" / "g.md"));

    struct Case {
        std::string scope, project;
        json cmd;
        std::string error;
    } cases[] = {
        {"project", project.string(), command("a", "t"), "scope must be 'workspace' or 'global'"},
        {"Workspace", project.string(), command("a", "t"), "scope must be 'workspace' or 'global'"},
        {"workspace", "  ", command("a", "t"), "projectDir is required"},
        {"workspace", project.string(), command("///", "t"), "command.name is required"},
        {"workspace", project.string(), command("日本", "t"), "command.name is required"},
        {"workspace", project.string(), command("a", " \n\t "), "command.template is required"},
    };
    // Each case is wrong in one field only, so the error text tells which check refused it.
    for (auto& c : cases) {
        auto a = call(app, "opencode_command_write", {{"scope", c.scope}, {"projectDir", c.project}, {"command", c.cmd}});
        EXPECT_FALSE(a.ok) << c.scope;
        EXPECT_EQ(a.body, c.error) << c.scope << " " << c.cmd.dump();
    }
    // Several refused cases used the name "a" in this project, so a write made before its checks
    // would leave this file.
    EXPECT_FALSE(fs::exists(project / ".opencode/commands/a.md"));
    // The decoding of the record itself.
    auto bad = call(app, "opencode_command_write",
                    {{"scope", "workspace"}, {"projectDir", project.string()}, {"command", {{"name", "x"}}}});
    // A missing template fails while the record is decoded and gets the dispatcher's text. A blank
    // one decodes and is refused later, with "command.template is required".
    EXPECT_EQ(bad.body, "invalid args `command` for command `opencode_command_write`: missing field `template`");
    bad = call(app, "opencode_command_write",
               {{"scope", "workspace"}, {"projectDir", project.string()}, {"command", command("x", "t", {{"subtask", "yes"}})}});
    EXPECT_EQ(bad.body, "invalid args `command` for command `opencode_command_write`: invalid type: string \"yes\", "
                        "expected a boolean");
}

TEST(OpencodeCommandFiles, NothingIsWrittenOutsideTheFolderOrThroughALink) {
    HeadlessApp app;
    fs::path project = testing::fresh_dir("cmd-safe"), outside = testing::fresh_dir("cmd-outside");
    auto a = write(app, project, command("../../../outside/evil", "x"));
    ASSERT_TRUE(a.ok) << a.body;
    // Sanitising turns the path into the plain name "outsideevil", so the write succeeds inside
    // the folder. Comparing the whole tree also catches a temporary file left behind.
    EXPECT_EQ(testing::tree(project / ".opencode" / "commands"), (std::set<std::string>{"outsideevil.md"}));
    EXPECT_TRUE(testing::tree(outside).empty());

    // A command file that is a link to a file elsewhere is neither written
    // through nor replaced.
    testing::write_file(outside / "precious.txt", "keep me");
    // The link has the very path that a command named "linked" is written to.
    fs::path link = project / ".opencode" / "commands" / "linked.md";
    fs::create_symlink(outside / "precious.txt", link);
    a = write(app, project, command("linked", "overwrite?"));
    EXPECT_FALSE(a.ok);
    // `rfind(prefix, 0) == 0` asks whether the text starts with the prefix; the system's own
    // reason after it is left open.
    EXPECT_EQ(a.body.get<std::string>().rfind("Failed to write " + link.string() + ": ", 0), 0u) << a.body;
    EXPECT_EQ(testing::read_file(outside / "precious.txt"), "keep me");
    // Unchanged content alone would not show that the link had been swapped for a regular file.
    EXPECT_TRUE(fs::is_symlink(link));

    // Deleting it removes the link, never the file it points at.
    a = call(app, "opencode_command_delete", {{"scope", "workspace"}, {"projectDir", project.string()}, {"name", "linked"}});
    EXPECT_EQ(a.body, exec(true, "Deleted " + link.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(testing::read_file(outside / "precious.txt"), "keep me");
}

TEST(OpencodeCommandFiles, ListingAndDeleting) {
    HeadlessApp app;
    fs::path project = testing::fresh_dir("cmd-list");
    auto list = [&] {
        return call(app, "opencode_command_list", {{"scope", "workspace"}, {"projectDir", project.string()}});
    };
    EXPECT_EQ(list().body, json::array());  // no folder yet
    fs::path dir = project / ".opencode" / "commands";
    // Only a lower-case ".md" ending counts, so "a.MD" and "notes.txt" are left out, and ".md" has
    // no name before its ending. "my.cmd.md" loses just the last ending.
    for (auto f : {"b.md", "A.md", "a.MD", "notes.txt", ".md", "my.cmd.md"}) testing::write_file(dir / f, "x");
    fs::create_directories(dir / "folder.md");
    // The order puts the capital "A" before "b". A folder whose name ends in ".md" is listed like
    // a file.
    EXPECT_EQ(list().body, json::array({"A", "b", "folder", "my.cmd"}));

    auto del = [&](const std::string& name) {
        return call(app, "opencode_command_delete", {{"scope", "workspace"}, {"projectDir", project.string()}, {"name", name}});
    };
    EXPECT_EQ(del("/b").body, exec(true, "Deleted " + (dir / "b.md").string()));
    EXPECT_FALSE(fs::exists(dir / "b.md"));
    // A command that is not there is reported as such, not as deleted.
    EXPECT_EQ(del("b").body, exec(false, "", "Command not found: " + (dir / "b.md").string()));
    // The name is sanitised before the lookup, so "my.cmd" looks for mycmd.md and the listed
    // my.cmd.md stays.
    EXPECT_EQ(del("my.cmd").body, exec(false, "", "Command not found: " + (dir / "mycmd.md").string()));
    EXPECT_TRUE(fs::exists(dir / "my.cmd.md"));
    EXPECT_EQ(del("///").body, "name is required");
    // A folder under a command's name is not removed.
    auto folder = del("folder");
    EXPECT_FALSE(folder.ok);
    // This is an error answer from the dispatcher, unlike a missing command, which answers
    // normally with a failed status inside.
    EXPECT_EQ(folder.body.get<std::string>().rfind("Failed to delete " + (dir / "folder.md").string() + ": ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir / "folder.md"));
}

}  // namespace
}  // namespace corvina
