// Skills on disk: the name rule, the skill roots of a nested project, the
// description and trigger of a SKILL.md, and the list / read / write /
// uninstall commands over every root, links included.
#include "opencode/skill_roots.h"
#include "opencode/skill_text.h"
#include "opencode_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::exec;
using testing::ScopedEnv;

// Puts a SKILL.md into dir, so the last part of dir is the name the commands know the skill by.
// The default text has a heading and one line of prose, which the listing reports as the
// description "Does things." with a null trigger.
void skill(const fs::path& dir, const std::string& text = "# T\n\nDoes things.\n") {
    testing::write_file(dir / "SKILL.md", text);
}

// Trimming comes before the check: "  review  " is accepted as "review", and "   " counts as
// missing, not as malformed. That is why the table has two different error messages.
TEST(OpencodeSkills, NameRule) {
    struct Case {
        const char* in;
        const char* want;  // the name, or the error
        bool ok;
    } cases[] = {
        {"review", "review", true},
        {"a1-b2", "a1-b2", true},
        {"review-code", "review-code", true},
        {"  review  ", "review", true},
        {"Review", "skill name must be kebab-case", false},
        {"a_b", "skill name must be kebab-case", false},
        {"a--b", "skill name must be kebab-case", false},
        {"-a", "skill name must be kebab-case", false},
        {"a-", "skill name must be kebab-case", false},
        {"a.b", "skill name must be kebab-case", false},
        {"../x", "skill name must be kebab-case", false},
        {"ünï", "skill name must be kebab-case", false},
        {"", "skill name is required", false},
        {"   ", "skill name is required", false},
    };
    for (auto& c : cases) {
        auto r = opencode::validate_skill_name(c.in);
        // Fatal on purpose: with the wrong outcome, the next line would compare a name with an
        // error message.
        ASSERT_EQ(r.ok(), c.ok) << c.in;
        EXPECT_EQ(r.ok() ? *r : r.error(), c.want) << c.in;
    }
}

// The wanted order is nearest first: the project folder, then its parents up to the one holding
// .git, then the folders of the user's home.
TEST(OpencodeSkills, RootsFromANestedProjectInsideARepository) {
    fs::path top = testing::fresh_dir("roots"), home = top / "home";
    // Both variables are pinned, so the user's roots come from this fixture and not from the
    // account running the test.
    ScopedEnv h("HOME", home.c_str()), x("XDG_CONFIG_HOME", nullptr);
    fs::path repo = top / "repo", project = repo / "packages" / "app";
    // An empty .git folder is enough to mark the repository root and to end the walk upwards
    // there.
    fs::create_directories(repo / ".git");
    // Eight folders exist and six are wanted. The project's .opencode/skill gives way to the
    // skills folder beside it, and top/.opencode/skills lies above the repository root.
    for (auto d : {project / ".opencode/skills", project / ".opencode/skill", project / ".agents/skills",
                   repo / "packages/.opencode/skill", repo / ".claude/skills", top / ".opencode/skills",
                   home / ".config/opencode/skills", home / ".agents/skills"}) {
        fs::create_directories(d);
    }
    // The blanks around the path must be trimmed, since the roots are compared with paths that
    // have none.
    auto roots = opencode::skill_roots("  " + project.string() + "  ");
    ASSERT_TRUE(roots.ok()) << roots.error();
    std::vector<fs::path> want = {project / ".opencode/skills", project / ".agents/skills",
                                  repo / "packages/.opencode/skill",  // only an older folder there
                                  repo / ".claude/skills", home / ".config/opencode/skills", home / ".agents/skills"};
    EXPECT_EQ(*roots, want) << "the folder above the repository root is not searched";

    // The user's OpenCode folder follows XDG_CONFIG_HOME, as OpenCode does.
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", (top / "xdg").c_str());
        fs::create_directories(top / "xdg/opencode/skills");
        roots = opencode::skill_roots(project.string());
        // Index 4 is the home/.config/opencode/skills entry. The other five keep their places, so
        // home/.agents/skills is still wanted although the OpenCode folder has moved.
        want[4] = top / "xdg/opencode/skills";
        EXPECT_EQ(*roots, want);
    }

    // A home folder that is the project itself is searched once.
    ScopedEnv same("HOME", project.c_str());
    // This folder was not in the earlier lists because it did not exist. It can now be reached
    // twice, as a project root and as a home root.
    fs::create_directories(project / ".claude/skills");
    roots = opencode::skill_roots(project.string());
    EXPECT_EQ(std::count(roots->begin(), roots->end(), project / ".claude/skills"), 1);
    EXPECT_EQ(opencode::skill_roots(" ").error(), "projectDir is required");
}

// The description is the first line of prose alone: "More." is not joined to it. Headings and
// "---" blocks are skipped, backticks are dropped and outer blanks trimmed.
TEST(OpencodeSkills, Description) {
    // These two sit on either side of the limit: 181 characters become 180 plus "...", while 180
    // pass unchanged. The row with "ü" has 181 characters in 182 bytes; cut by bytes it would keep
    // 178 letters z instead of 179.
    std::string long_line(181, 'x'), exact(180, 'y');
    struct Case {
        std::string text;
        // Empty when no line qualifies. In the heading-only row the "---" block is never closed,
        // so it hides the rest of the text.
        std::optional<std::string> want;
    } cases[] = {
        {"---\nname: x\ndescription: not this\n---\n# Title\n\nThe prose line.\nMore.", "The prose line."},
        {"``\n`code` first\n", "code first"},
        {long_line, std::string(180, 'x') + "..."},
        {exact, exact},
        {"ü" + std::string(180, 'z'), "ü" + std::string(179, 'z') + "..."},  // characters, not bytes
        {"# only a heading\n---\nhidden\n", std::nullopt},
        {"\r\n  spaced out  \r\n", "spaced out"},
        {"\n---\ntrigger: x\n---\nafter", "after"},  // "---" hides front matter anywhere
    };
    for (auto& c : cases) EXPECT_EQ(opencode::extract_skill_description(c.text), c.want) << c.text;
}

// Two sources are tried in order: a trigger or when key in the front matter, in upper or lower
// case, then the first list item under a "When to use" heading. Quotes around a value are removed
// first, so '' counts as empty and the section decides. The heading must match as a whole, and the
// next heading ends its section.
TEST(OpencodeSkills, Trigger) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"---\nTRIGGER: 'after a deploy'\n---\n", "after a deploy"},
        {"---\nname: x\nwhen: \"on release\"\n---\n", "on release"},
        {"---\ntrigger:\nWhen: later one\n---\n", "later one"},  // an empty value lets a later line decide
        {"---\ntrigger: ''\n---\n## When to use\n- fallback\n", "fallback"},
        {"# Skill\n\n## When to use\n\n- 1. Before a release\n", "Before a release"},
        {"## when to use\n* 3D models\n", "D models"},
        {"## When to use\n## Other\n- not this\n", std::nullopt},
        {"## When to use it\n- no\n", std::nullopt},
        {"\n---\ntrigger: ignored\n---\n", std::nullopt},  // front matter only on the first line
        {"text\n- item outside a section\n", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(opencode::extract_skill_trigger(c.text), c.want) << c.text;
}

// Gives each test a project and a home side by side under one folder, with the environment
// pointing at them. GoogleTest builds a new fixture object and runs SetUp for each test.
class SkillCommands : public ::testing::Test {
protected:
    void SetUp() override {
        top = testing::fresh_dir("skills");
        home = top / "home";
        fs::create_directories(top / ".git");  // nothing above the fixture is searched
        project = top / "project";
        fs::create_directories(project);
        home_env.emplace("HOME", home.c_str());
        xdg_env.emplace("XDG_CONFIG_HOME", nullptr);  // the user's OpenCode folder is home/.config/opencode
    }
    // Uses a non-fatal check because GoogleTest's fatal ones return without a value and do not
    // compile in a function that returns json.
    json list() {
        auto a = call(app, "list_local_skills", {{"projectDir", project.string()}});
        EXPECT_TRUE(a.ok) << a.body;
        return a.body;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& s : list()) out.push_back(s["name"]);
        return out;
    }
    // Built before SetUp changes HOME, so the commands have to look at the environment when they
    // are called, not when the application is made.
    HeadlessApp app;
    fs::path top, home, project;
    // Optional because their values depend on folders that SetUp creates. As the last members they
    // are destroyed first, before the paths and the application.
    std::optional<ScopedEnv> home_env, xdg_env;
};

TEST_F(SkillCommands, ListsEveryRootFirstCopyWinsSortedByName) {
    fs::path local = project / ".opencode/skills", global = home / ".config/opencode/skills";
    skill(local / "zeta", "---\ntrigger: now\n---\nZeta does it.");
    skill(local / "shared", "project copy");
    // "group" has no SKILL.md of its own, so the folders inside it are looked at. The skill is
    // listed as "nested", without the name of the group.
    skill(local / "group" / "nested");
    skill(local / "group" / "deeper" / "too-deep");  // two levels below a grouping folder
    skill(global / "shared", "home copy");
    skill(global / "Alpha");  // names are listed as they are
    // These bytes are not valid UTF-8. The skill must stay in the list with a null description and
    // trigger, so that one bad file does not spoil the listing.
    testing::write_file(local / "broken" / "SKILL.md", "\xff\xfe not text");
    fs::create_directories(project / ".claude/skills");
    // The target is a real skill in another root and is listed there as "Alpha"; "linked" must not
    // show up as a sixth entry.
    fs::create_directory_symlink(global / "Alpha", project / ".claude/skills" / "linked");

    // Compared as a whole, so order counts as well as content. Each path names the skill's folder,
    // not its SKILL.md, and a value that was not found is null rather than left out.
    json want = json::array({
        {{"name", "Alpha"}, {"path", (global / "Alpha").string()}, {"description", "Does things."}, {"trigger", nullptr}},
        {{"name", "broken"}, {"path", (local / "broken").string()}, {"description", nullptr}, {"trigger", nullptr}},
        {{"name", "nested"}, {"path", (local / "group/nested").string()}, {"description", "Does things."}, {"trigger", nullptr}},
        {{"name", "shared"}, {"path", (local / "shared").string()}, {"description", "project copy"}, {"trigger", nullptr}},
        {{"name", "zeta"}, {"path", (local / "zeta").string()}, {"description", "Zeta does it."}, {"trigger", "now"}},
    });
    EXPECT_EQ(list(), want) << "a link inside a root is not taken as a skill";
    EXPECT_EQ(call(app, "list_local_skills", {{"projectDir", "  "}}).body, "projectDir is required");
}

TEST_F(SkillCommands, ReadAndWriteInPlace) {
    fs::path local = project / ".opencode/skills", global = home / ".config/opencode/skills";
    // The project's copy lies one level deeper than the home copy and still wins: the order of the
    // roots decides, not the depth.
    skill(local / "group" / "deploy", "project");
    skill(global / "deploy", "home");
    auto read = call(app, "read_local_skill", {{"projectDir", project.string()}, {"name", " deploy "}});
    EXPECT_EQ(read.body, (json{{"path", (local / "group/deploy/SKILL.md").string()}, {"content", "project"}}));

    struct Case {
        // What the file must hold afterwards. A missing final line feed is added, an existing one
        // is not doubled, and empty content becomes a single line feed.
        std::string content, written;
    } cases[] = {{"no final line feed", "no final line feed\n"}, {"kept\n", "kept\n"}, {"", "\n"}};
    for (auto& c : cases) {
        auto a = call(app, "write_local_skill", {{"projectDir", project.string()}, {"name", "deploy"}, {"content", c.content}});
        EXPECT_EQ(a.body, exec(true, "Saved skill deploy"));
        // Each round overwrites the one before, so the short "kept\n" also shows that nothing of
        // the longer first text remains.
        EXPECT_EQ(testing::read_file(local / "group/deploy/SKILL.md"), c.written);
    }
    EXPECT_EQ(testing::read_file(global / "deploy/SKILL.md"), "home");

    EXPECT_EQ(call(app, "read_local_skill", {{"projectDir", project.string()}, {"name", "nope"}}).body, "Skill not found");
    // A write answers an unknown name with an exec value, while the read above answers with the
    // bare message.
    EXPECT_EQ(call(app, "write_local_skill", {{"projectDir", project.string()}, {"name", "nope"}, {"content", "x"}}).body,
              exec(false, "", "Skill not found"));
    // Writing only changes skills that exist; it must not create a folder for a new name.
    EXPECT_FALSE(fs::exists(local / "nope"));
    // The capital letter fails the name rule before any search, hence a different message than for
    // "nope".
    EXPECT_EQ(call(app, "read_local_skill", {{"projectDir", project.string()}, {"name", "Nope"}}).body,
              "skill name must be kebab-case");
}

TEST_F(SkillCommands, NeverWritesThroughALinkedSkillFile) {
    fs::path outside = top / "outside.md", file = project / ".opencode/skills/linked/SKILL.md";
    testing::write_file(outside, "shared text");
    // The skill's folder is real and only its SKILL.md is a link, so the skill is found like
    // others.
    fs::create_directories(file.parent_path());
    fs::create_symlink(outside, file);
    // Read through the link (it is the skill's text), but never written through it.
    EXPECT_EQ(call(app, "read_local_skill", {{"projectDir", project.string()}, {"name", "linked"}}).body["content"],
              "shared text");
    auto a = call(app, "write_local_skill", {{"projectDir", project.string()}, {"name", "linked"}, {"content", "new"}});
    EXPECT_FALSE(a.ok);
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
    // system's reason after it open.
    EXPECT_EQ(a.body.get<std::string>().rfind("Failed to write " + file.string() + ": ", 0), 0u) << a.body;
    EXPECT_EQ(testing::read_file(outside), "shared text");
    // The link must also not be swapped for a regular file, as writing a temporary file and
    // renaming it over the link would do.
    EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(SkillCommands, UninstallRemovesEveryCopyAndLinksAsLinks) {
    fs::path local = project / ".opencode/skills", global = home / ".config/opencode/skills";
    // Lies outside the roots, so the uninstall can reach it only through the link made below.
    fs::path kept = top / "kept-elsewhere" / "review";
    skill(kept);
    testing::write_file(kept / "refs/notes.md", "notes");
    fs::create_directories(local);
    fs::create_directory_symlink(kept, local / "review");  // the project's copy is a link
    skill(local / "group" / "review");
    skill(global / "review");
    skill(local / "other");

    // One call has to clear three copies: the link, the one inside "group" and the one under home.
    auto a = call(app, "uninstall_skill", {{"projectDir", project.string()}, {"name", "review"}});
    EXPECT_EQ(a.body, exec(true, "Removed skill review"));
    // "group/" stays behind empty: the skill's own folder is removed, not the one that groups it.
    EXPECT_EQ(testing::tree(local), (std::set<std::string>{"group/", "other/", "other/SKILL.md"}));
    EXPECT_FALSE(fs::exists(global / "review"));
    EXPECT_EQ(testing::tree(kept), (std::set<std::string>{"SKILL.md", "refs/", "refs/notes.md"}))
        << "the folder behind the link survives";

    EXPECT_EQ(call(app, "uninstall_skill", {{"projectDir", project.string()}, {"name", "review"}}).body,
              exec(false, "", "Skill not found in .opencode/skills or .claude/skills"));
}

}  // namespace
}  // namespace corvina
