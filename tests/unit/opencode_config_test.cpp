// read_opencode_config / write_opencode_config: scopes, file choice, exact
// content and the error texts.
#include "lib/dispatch.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Holding the error text as a JSON string lets a test compare `body` with == whether the command
// succeeded or failed.
struct Answer {
    bool ok;
    json body;
};

// A successful result has to be valid JSON: `json::parse` throws on anything else, which fails the
// test. An error is wrapped instead of parsed, because it is plain text.
Answer call(App& app, const std::string& name, const json& args) {
    auto r = dispatch_and_wait(app, name, args);
    if (!r.ok) return {false, json(r.body)};  // errors answer the plain text
    return {true, json::parse(r.body)};
}

// The scope is trimmed but keeps its case, so " global " passes and "Global" does not. The project
// folder is checked for being blank first, then for being absolute, and only the project scope
// checks it: "ignored" is no absolute path, yet the global case succeeds.
TEST(OpencodeConfig, ScopesAndTheirErrors) {
    HeadlessApp app;
    fs::path xdg = testing::fresh_dir("cfg-xdg");
    ScopedEnv x("XDG_CONFIG_HOME", xdg.c_str());
    struct Case {
        std::string scope, project;
        bool ok;
        json want;  // the path, or the error text
    } cases[] = {
        {" global ", "ignored", true, (xdg / "opencode" / "opencode.jsonc").string()},
        {"Global", "/p", false, "scope must be 'project' or 'global'"},
        {"workspace", "/p", false, "scope must be 'project' or 'global'"},
        {"project", "   ", false, "projectDir is required"},
        {"project", " /p ", true, "/p/opencode.jsonc"},  // trimmed: untrimmed it would be relative
        {"project", "p", false, "projectDir must be an absolute path"},
    };
    for (auto& c : cases) {
        auto a = call(app, "read_opencode_config", {{"scope", c.scope}, {"projectDir", c.project}});
        ASSERT_EQ(a.ok, c.ok) << c.scope << ": " << a.body;
        if (c.ok) {
            // None of these paths holds a file, so a successful read still answers the path, with
            // `exists` false and null content. The "/p" case counts on there being no such
            // configuration on the machine.
            json want{{"path", c.want}, {"exists", false}, {"content", nullptr}};
            // A project's answer lists its top files that exist.
            if (c.scope == "project") want["files"] = json::array();
            EXPECT_EQ(a.body, want);
        } else {
            EXPECT_EQ(a.body, c.want);
        }
    }
    {
        // An empty XDG_CONFIG_HOME counts as unset, and without HOME there is nothing to fall back
        // on.
        ScopedEnv empty("XDG_CONFIG_HOME", ""), nohome("HOME", nullptr);
        auto a = call(app, "read_opencode_config", {{"scope", "global"}, {"projectDir", "/p"}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.body, "Unable to resolve config directory");
    }
    {
        // With the variable unset the path comes from HOME, with ".config" put in between.
        ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
        fs::path home = testing::fresh_dir("cfg-home");
        ScopedEnv h("HOME", home.c_str());
        auto a = call(app, "read_opencode_config", {{"scope", "global"}, {"projectDir", ""}});
        EXPECT_EQ(a.body["path"], (home / ".config" / "opencode" / "opencode.jsonc").string());
    }
}

// When both files exist opencode.jsonc wins, and it is also the one named when neither exists.
// opencode.json is chosen only when it stands alone.
TEST(OpencodeConfig, PicksJsoncThenJsonAndRoundTripsExactly) {
    HeadlessApp app;
    struct Case {
        std::vector<std::string> present;
        std::string chosen;
    } cases[] = {
        {{"opencode.json"}, "opencode.json"},
        {{"opencode.json", "opencode.jsonc"}, "opencode.jsonc"},
        {{}, "opencode.jsonc"},
    };
    for (auto& c : cases) {
        fs::path dir = testing::fresh_dir("cfg-pick");
        for (auto& f : c.present) testing::write_file(dir / f, "// " + f + "\n{}");
        fs::path want = dir / c.chosen;
        auto read = call(app, "read_opencode_config", {{"scope", "project"}, {"projectDir", dir.string()}});
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.body["path"], want.string());
        EXPECT_EQ(read.body["exists"], !c.present.empty());
        std::string content = "{\n  // comment, trailing comma,\n  \"a\": 1,\n}";  // never reformatted
        // No file is named here, so the write has to reach the same choice as the read before it;
        // the path in "Wrote ..." proves that.
        auto w = call(app, "write_opencode_config",
                      {{"scope", "project"}, {"projectDir", dir.string()}, {"content", content}});
        ASSERT_TRUE(w.ok) << w.body;
        EXPECT_EQ(w.body, (json{{"ok", true}, {"status", 0}, {"stdout", "Wrote " + want.string()}, {"stderr", ""}}));
        EXPECT_EQ(testing::read_file(want), content);
        // The third case began without a file, so this read also shows that the one just created
        // is found again.
        read = call(app, "read_opencode_config", {{"scope", "project"}, {"projectDir", dir.string()}});
        EXPECT_EQ(read.body["content"], content);
    }
}

// OpenCode reads and merges both top files of a project: the answer lists
// those that exist, and a "file" choice reads and writes that one.
TEST(OpencodeConfig, EitherTopFileCanBeChosen) {
    HeadlessApp app;
    fs::path dir = testing::fresh_dir("cfg-choice");
    // A byte order mark, CRLF line ends, a comment and a `{file:...}` reference would each be lost
    // or changed by parsing the text and writing it out again.
    const std::string plain = "\xEF\xBB\xBF{\r\n  // team\r\n  \"x\": \"{file:./token.txt}\"\r\n}\r\n";
    testing::write_file(dir / "opencode.json", plain);
    testing::write_file(dir / "opencode.jsonc", "{ \"model\": \"fake/m\" }");
    struct Case {
        json file;
        bool ok;
        std::string want;  // the file read, or the error text
    } cases[] = {
        {nullptr, true, "opencode.jsonc"},
        {"opencode.json", true, "opencode.json"},
        {" opencode.jsonc ", true, "opencode.jsonc"},
        {"tarnwell.json", false, "file must be opencode.json or opencode.jsonc of the project"},
        {"../opencode.json", false, "file must be opencode.json or opencode.jsonc of the project"},
    };
    for (auto& c : cases) {
        json args = {{"scope", "project"}, {"projectDir", dir.string()}};
        // A null case leaves the argument out altogether, which tests the default choice.
        if (!c.file.is_null()) args["file"] = c.file;
        auto read = call(app, "read_opencode_config", args);
        ASSERT_EQ(read.ok, c.ok) << c.file;
        if (!c.ok) {
            EXPECT_EQ(read.body, c.want);
            // The same arguments with content added must be refused for writing too, so a name
            // that can't be read can't be written either.
            args["content"] = "{}";
            EXPECT_FALSE(call(app, "write_opencode_config", args).ok);
            continue;
        }
        EXPECT_EQ(read.body["path"], (dir / c.want).string());
        // The list keeps this order whichever file was chosen, and names both although only one
        // was read.
        EXPECT_EQ(read.body["files"], json::array({"opencode.json", "opencode.jsonc"}));
    }
    auto read = call(app, "read_opencode_config", {{"scope", "project"}, {"projectDir", dir.string()}, {"file", "opencode.json"}});
    EXPECT_EQ(read.body["content"], plain);
    // The last three bytes of `plain` are "}", "\r" and "\n". Dropping them opens the object
    // again, so a second key can be added before it is closed.
    const std::string typed = plain.substr(0, plain.size() - 3) + ",\r\n  \"model\": \"fake/n\"\r\n}\r\n";
    ASSERT_TRUE(call(app, "write_opencode_config", {{"scope", "project"}, {"projectDir", dir.string()}, {"content", typed}, {"file", "opencode.json"}}).ok);
    EXPECT_EQ(testing::read_file(dir / "opencode.json"), typed);
    // Writing one chosen file must leave its neighbour as it was.
    EXPECT_EQ(testing::read_file(dir / "opencode.jsonc"), "{ \"model\": \"fake/m\" }");
    EXPECT_FALSE(call(app, "read_opencode_config", {{"scope", "global"}, {"projectDir", dir.string()}, {"file", "opencode.json"}}).ok)
        << "the choice is the project's";
}

TEST(OpencodeConfig, WritesCreateFoldersKeepLinksAndReportFailures) {
    HeadlessApp app;
    fs::path root = testing::fresh_dir("cfg-write");
    fs::path project = root / "new" / "project";
    // Two levels of folders are missing and have to be created. Empty content is valid and gives a
    // file of zero bytes, not a refusal.
    auto w = call(app, "write_opencode_config", {{"scope", "project"}, {"projectDir", project.string()}, {"content", ""}});
    ASSERT_TRUE(w.ok) << w.body;
    EXPECT_EQ(w.body["stdout"], "Wrote " + (project / "opencode.jsonc").string());
    EXPECT_EQ(fs::file_size(project / "opencode.jsonc"), 0u);

    // A configuration kept elsewhere through a link stays linked.
    fs::path linked = root / "linked";
    testing::write_file(root / "dotfiles" / "opencode.json", "{}");
    ::chmod((root / "dotfiles" / "opencode.json").c_str(), 0600);
    fs::create_directories(linked);
    fs::create_symlink(root / "dotfiles" / "opencode.json", linked / "opencode.json");
    // The folder has no opencode.jsonc, so the choice falls on opencode.json, which is the link.
    ASSERT_TRUE(call(app, "write_opencode_config", {{"scope", "project"}, {"projectDir", linked.string()}, {"content", "{\"x\":1}"}}).ok);
    EXPECT_TRUE(fs::is_symlink(linked / "opencode.json"));
    EXPECT_EQ(testing::read_file(root / "dotfiles" / "opencode.json"), "{\"x\":1}");
    // Mode 0600 was set before the write. A new file put in the old one's place with default
    // permissions could open the configuration to other users.
    EXPECT_EQ(fs::status(root / "dotfiles" / "opencode.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A folder named like the file exists, but cannot be read or written.
    fs::path odd = root / "odd";
    // The folder counts as an existing opencode.jsonc, so it is chosen and the failure comes only
    // when it is opened.
    fs::create_directories(odd / "opencode.jsonc");
    auto r = call(app, "read_opencode_config", {{"scope", "project"}, {"projectDir", odd.string()}});
    ASSERT_FALSE(r.ok);
    // The read error is compared in full, with the system's text for a folder, while the write
    // error below is checked only up to the path.
    EXPECT_EQ(r.body, "Failed to read " + (odd / "opencode.jsonc").string() + ": Is a directory");
    auto wf = call(app, "write_opencode_config", {{"scope", "project"}, {"projectDir", odd.string()}, {"content", "{}"}});
    ASSERT_FALSE(wf.ok);
    EXPECT_EQ(wf.body.get<std::string>().rfind("Failed to write " + (odd / "opencode.jsonc").string() + ": ", 0), 0u);

    // Not text: a read failure like any other.
    fs::path binary = root / "binary";
    // The bytes FF FE are not valid UTF-8, so the content could not be carried in a JSON string.
    testing::write_file(binary / "opencode.json", "\xFF\xFE{}");
    auto b = call(app, "read_opencode_config", {{"scope", "project"}, {"projectDir", binary.string()}});
    ASSERT_FALSE(b.ok);
    EXPECT_EQ(b.body.get<std::string>().rfind("Failed to read " + (binary / "opencode.json").string() + ": ", 0), 0u);

    // A folder that cannot be created.
    testing::write_file(root / "file", "x");
    // A regular file stands where a parent folder is needed. The error names the folder that could
    // not be made, not the configuration file.
    auto c = call(app, "write_opencode_config", {{"scope", "project"}, {"projectDir", (root / "file" / "sub").string()}, {"content", "{}"}});
    ASSERT_FALSE(c.ok);
    EXPECT_EQ(c.body.get<std::string>().rfind("Failed to create config dir " + (root / "file" / "sub").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace corvina
