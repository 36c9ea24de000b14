// install_skill_template, install_skill_bundle and import_skill: where skills
// go, bundle path rules (nothing written on a bad path), the SKILL.md name,
// overwrite, and the import's checks that keep its source safe.
#include "opencode/skill_install.h"
#include "opencode_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::call;
using testing::exec;
using testing::ScopedEnv;
using testing::tree;
using Tree = std::set<std::string>;

// Starts from an array so that an empty list gives [] and not null. The pairs hold C strings, so a
// path with a NUL inside cannot pass through here whole.
json files(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (auto& [p, c] : list) out.push_back({{"path", p}, {"content", c}});
    return out;
}

// SetUp creates project but not home, and leaves HOME and XDG_CONFIG_HOME alone. A test that
// installs globally must redirect them itself, or the call could reach the real user's folders.
class SkillInstall : public ::testing::Test {
protected:
    void SetUp() override {
        top = testing::fresh_dir("install");
        home = top / "home";
        project = top / "project";
        fs::create_directories(project);
    }
    Answer bundle(const json& f, bool overwrite = false, const std::string& name = "my-skill",
                  const std::string& scope = "") {
        return call(app, "install_skill_bundle",
                    {{"projectDir", project.string()}, {"name", name}, {"files", f}, {"overwrite", overwrite}, {"scope", scope}});
    }
    // No name is passed: import takes the skill's name from the last folder of source.
    Answer import(const fs::path& source, bool overwrite = false) {
        return call(app, "import_skill",
                    {{"projectDir", project.string()}, {"sourceDir", source.string()}, {"overwrite", overwrite}});
    }
    HeadlessApp app;
    fs::path top, home, project;
};

TEST_F(SkillInstall, TemplateScopesLegacyFolderAndOverwrite) {
    // With XDG_CONFIG_HOME unset, a global install goes to .config/opencode/skills under HOME.
    ScopedEnv h("HOME", home.c_str()), x("XDG_CONFIG_HOME", nullptr);
    // An older ".opencode/skill" becomes ".opencode/skills" on the first install.
    testing::write_file(project / ".opencode/skill/old/SKILL.md", "old");
    auto a = call(app, "install_skill_template",
                  {{"projectDir", project.string()}, {"name", "new-one"}, {"content", ""}, {"overwrite", false}, {"scope", "Global"}});
    fs::path dest = project / ".opencode/skills/new-one";
    EXPECT_EQ(a.body, exec(true, "Installed skill to " + dest.string())) << "Global is not global";
    // The listing has no "skill/" any more: the older folder was moved with its content, not
    // copied or left beside the new one.
    EXPECT_EQ(tree(project / ".opencode"),
              (Tree{"skills/", "skills/old/", "skills/old/SKILL.md", "skills/new-one/", "skills/new-one/SKILL.md"}));
    EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "");

    a = call(app, "install_skill_template",
             {{"projectDir", ""}, {"name", "new-one"}, {"content", "g"}, {"overwrite", false}, {"scope", "global"}});
    fs::path global = home / ".config/opencode/skills/new-one";
    EXPECT_EQ(a.body, exec(true, "Installed skill to " + global.string()));
    EXPECT_EQ(testing::read_file(global / "SKILL.md"), "g");
    {
        // Global follows XDG_CONFIG_HOME, where OpenCode looks for the user's skills.
        ScopedEnv xdg("XDG_CONFIG_HOME", (top / "xdg").c_str());
        a = call(app, "install_skill_template",
                 {{"projectDir", ""}, {"name", "new-one"}, {"content", "x"}, {"overwrite", false}, {"scope", "global"}});
        EXPECT_EQ(a.body, exec(true, "Installed skill to " + (top / "xdg/opencode/skills/new-one").string()));
    }

    // Without overwrite the existing skill is untouched; with it, replaced whole.
    testing::write_file(dest / "extra.md", "extra");
    auto args = json{{"projectDir", project.string()}, {"name", "new-one"}, {"content", "v2"}, {"overwrite", false}, {"scope", ""}};
    // This refusal comes as an exec result that carries the message, unlike the plain strings for
    // a bad name or a missing home below.
    EXPECT_EQ(call(app, "install_skill_template", args).body, exec(false, "", "Skill already exists at " + dest.string()));
    EXPECT_TRUE(fs::exists(dest / "extra.md"));
    args["overwrite"] = true;
    EXPECT_TRUE(call(app, "install_skill_template", args).ok);
    EXPECT_EQ(tree(dest), (Tree{"SKILL.md"}));
    EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "v2");

    args["name"] = "Bad_Name";
    EXPECT_EQ(call(app, "install_skill_template", args).body, "skill name must be kebab-case");
    // The inner XDG_CONFIG_HOME ended with its block and x keeps the variable unset, so removing
    // HOME leaves no place for a global install.
    ScopedEnv no_home("HOME", nullptr);
    args["name"] = "x";
    args["scope"] = "global";
    EXPECT_EQ(call(app, "install_skill_template", args).body, "Home directory not found");
}

TEST_F(SkillInstall, BundlePaths) {
    // A backslash counts as a slash and doubled slashes collapse, so "refs\notes.md" and "b//c.md"
    // install, but a "." or ".." segment is refused even where it would stay inside the folder.
    // "//" starts with a slash and is refused as not relative, "./" as traversal. "skill.md" is
    // taken as SKILL.md, which makes it a duplicate when both are listed.
    struct Case {
        json files;
        std::string error;  // empty: installed
        Tree want;
    } cases[] = {
        {files({{"SKILL.md", "s"}, {"refs\\notes.md", "n"}}), "", {"SKILL.md", "refs/", "refs/notes.md"}},
        {files({{"SKILL.md", "s"}, {"b//c.md", "c"}}), "", {"SKILL.md", "b/", "b/c.md"}},
        {files({{" skill.md ", "lower"}}), "", {"SKILL.md"}},  // always installed as SKILL.md
        {files({{"./SKILL.md", "s"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"./a.md", "a"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"a/./b.md", "a"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"a/.", "a"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"../a.md", "x"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"refs/../../a.md", "x"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"/a.md", "x"}}), "skill file path must be relative", {}},
        {files({{"SKILL.md", "s"}, {"C:/a.md", "x"}}), "skill file path must be relative", {}},
        {files({{"SKILL.md", "s"}, {"\\\\server\\a.md", "x"}}), "skill file path must be relative", {}},
        {files({{"SKILL.md", "s"}, {"", "x"}}), "skill file path is required", {}},
        {files({{"SKILL.md", "s"}, {"./", "x"}}), "skill file path traversal is not allowed", {}},
        {files({{"SKILL.md", "s"}, {"//", "x"}}), "skill file path must be relative", {}},
        {files({{"docs/SKILL.md", "s"}}), "skill bundle must include SKILL.md", {}},
        {files({{"SKILL.md", "a"}, {"skill.md", "b"}}), "skill file path is listed twice: SKILL.md", {}},
        {json::array(), "skill files are required", {}},
    };
    int n = 0;
    for (auto& c : cases) {
        // Each row gets its own folder, s0, s1 and so on, so an earlier install cannot answer
        // "already exists" for a later one. The checks after the loop rely on these numbers: a row
        // put in before the third shifts them.
        std::string name = "s" + std::to_string(n++);
        auto a = bundle(c.files, false, name);
        fs::path dest = project / ".opencode/skills" / name;
        if (c.error.empty()) {
            EXPECT_EQ(a.body, exec(true, "Installed skill bundle to " + dest.string())) << c.files.dump();
        } else {
            EXPECT_EQ(a.body, c.error) << c.files.dump();
        }
        // For a refused row want is empty: even a valid SKILL.md listed first must not have been
        // written.
        EXPECT_EQ(tree(dest), c.want) << c.files.dump();
    }
    EXPECT_EQ(testing::read_file(project / ".opencode/skills/s0/refs/notes.md"), "n");
    EXPECT_EQ(testing::read_file(project / ".opencode/skills/s2/SKILL.md"), "lower");
    EXPECT_FALSE(fs::exists(top / "a.md"));
    EXPECT_FALSE(fs::exists(project / ".opencode/a.md"));
}

TEST_F(SkillInstall, BundleRefusalsLeaveTheProjectUntouched) {
    // The older folder name is the probe: a successful install would turn it into "skills", so
    // finding it in place shows that the paths are checked before the project is touched.
    testing::write_file(project / ".opencode/skill/old/SKILL.md", "old");
    auto a = bundle(files({{"SKILL.md", "s"}, {"../escape.md", "x"}}));
    EXPECT_EQ(a.body, "skill file path traversal is not allowed");
    EXPECT_EQ(tree(project), (Tree{".opencode/", ".opencode/skill/", ".opencode/skill/old/", ".opencode/skill/old/SKILL.md"}));
}

TEST_F(SkillInstall, RefusedReinstallKeepsTheOldSkill) {
    fs::path dest = project / ".opencode/skills/my-skill";
    ASSERT_TRUE(bundle(files({{"SKILL.md", "old"}, {"notes.md", "n"}})).ok);
    // The length is given because the constructor without it stops at the NUL and would keep only
    // "a". The six characters are a, NUL, b, dot, m and d.
    const std::string nul_path("a\0b.md", 6);
    // Built by hand, as files() would cut the path at the NUL.
    json with_nul = json::array({{{"path", "SKILL.md"}, {"content", "new"}}, {{"path", nul_path}, {"content", "x"}}});
    struct Case {
        json files;
        std::string error;
    } cases[] = {
        {with_nul, "skill file path must not contain NUL characters"},
        {files({{"SKILL.md", "new"}, {"./a.md", "x"}}), "skill file path traversal is not allowed"},
    };
    // Overwrite is on and SKILL.md itself is valid in both rows, so a check made only after the
    // old folder was removed would show up as lost or changed files.
    for (auto& c : cases) {
        EXPECT_EQ(bundle(c.files, true).body, c.error) << c.files.dump();
        EXPECT_EQ(tree(dest), (Tree{"SKILL.md", "notes.md"})) << c.files.dump();
        EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "old");
    }
    // 300 bytes is over the limit of 255 for one segment. The temporary string lives to the end of
    // the full expression, and files() has copied it into json before that.
    auto long_segment = bundle(files({{"SKILL.md", "new"}, {std::string(300, 'a').c_str(), "x"}}), true);
    EXPECT_EQ(long_segment.body.get<std::string>().rfind("skill file path segment is longer than 255 bytes", 0), 0u) << long_segment.body;
    EXPECT_EQ(tree(dest), (Tree{"SKILL.md", "notes.md"}));

    // A write that fails half-way (a file where the bundle needs a folder) keeps the old skill too.
    auto clash = bundle(files({{"SKILL.md", "new"}, {"x", "file"}, {"x/y.md", "under a file"}}), true);
    // Each path is acceptable by itself, so the clash shows up only while writing: x cannot be
    // both a file and the folder that x/y.md needs.
    EXPECT_FALSE(clash.ok);
    EXPECT_EQ(clash.body.get<std::string>().find(".new-"), std::string::npos) << "errors name the skill, not its staging folder: " << clash.body;
    EXPECT_EQ(tree(dest), (Tree{"SKILL.md", "notes.md"}));
    // Looks at the parent folder, since a staging folder beside my-skill would not show in
    // tree(dest).
    EXPECT_EQ(tree(project / ".opencode/skills"), (Tree{"my-skill/", "my-skill/SKILL.md", "my-skill/notes.md"}))
        << "no staging folder is left behind";

    EXPECT_TRUE(bundle(files({{"SKILL.md", "new"}}), true).ok);
    EXPECT_EQ(tree(project / ".opencode/skills"), (Tree{"my-skill/", "my-skill/SKILL.md"}));
    EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "new");
}

TEST_F(SkillInstall, LinkedSkillFolderOutsideTheProjectIsRefused) {
    fs::path outside = top / "outside";
    // A folder with the skill's name already waits behind the link. With overwrite on, following
    // the link would delete keep.txt.
    testing::write_file(outside / "my-skill" / "keep.txt", "not a skill");
    fs::create_directories(project / ".opencode");
    fs::create_directory_symlink(outside, project / ".opencode/skills");
    auto template_args = json{{"projectDir", project.string()}, {"name", "my-skill"}, {"content", "x"}, {"overwrite", true}, {"scope", ""}};
    const Answer answers[] = {call(app, "install_skill_template", template_args), bundle(files({{"SKILL.md", "x"}}), true)};
    for (const auto& a : answers) {
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.body.get<std::string>().find("leads outside the project"), std::string::npos) << a.body;
    }
    EXPECT_EQ(tree(outside), (Tree{"my-skill/", "my-skill/keep.txt"}));
}

TEST_F(SkillInstall, BundleOverwriteReplacesTheFolderAndRemovesALinkAsALink) {
    fs::path dest = project / ".opencode/skills/my-skill";
    ASSERT_TRUE(bundle(files({{"SKILL.md", "1"}, {"old.md", "o"}})).ok);
    EXPECT_EQ(bundle(files({{"SKILL.md", "2"}})).body, exec(false, "", "Skill already exists at " + dest.string()));
    EXPECT_TRUE(bundle(files({{"SKILL.md", "2"}}), true).ok);
    EXPECT_EQ(tree(dest), (Tree{"SKILL.md"}));

    fs::path elsewhere = top / "elsewhere";
    testing::write_file(elsewhere / "SKILL.md", "keep");
    fs::remove_all(dest);
    fs::create_directory_symlink(elsewhere, dest);
    EXPECT_TRUE(bundle(files({{"SKILL.md", "3"}}), true).ok);
    EXPECT_FALSE(fs::is_symlink(dest));
    EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "3");
    // Writing through the link would leave "3" here, and emptying its target first would lose the
    // file.
    EXPECT_EQ(testing::read_file(elsewhere / "SKILL.md"), "keep");
}

TEST_F(SkillInstall, ImportCopiesFilesButNoLinks) {
    // The capitals and the space would fail the kebab-case rule of install_skill_template; import
    // keeps the folder's name as it is.
    fs::path source = top / "lib" / "My Skill";
    testing::write_file(source / "SKILL.md", "s");
    testing::write_file(source / "refs/deep/notes.md", "n");
    testing::write_file(top / "secret.txt", "secret");
    fs::create_symlink(top / "secret.txt", source / "link.txt");
    // Points to a folder above the source, so a copy that followed it would come back to refs/up
    // again and again.
    fs::create_directory_symlink(top, source / "refs" / "up");

    // With the trailing slash the filename() of the path is empty, yet the name must still come
    // out as "My Skill".
    auto a = import(fs::path(source.string() + "/"));
    fs::path dest = project / ".opencode/skills/My Skill";
    EXPECT_EQ(a.body, exec(true, "Imported skill to " + dest.string()));
    EXPECT_EQ(tree(dest), (Tree{"SKILL.md", "refs/", "refs/deep/", "refs/deep/notes.md"}));
    // Here the refusal is a plain string, not the exec result that the two install commands give
    // in the same case.
    EXPECT_EQ(import(source).body, "Skill already exists at " + dest.string());
    testing::write_file(source / "SKILL.md", "s2");
    EXPECT_TRUE(import(source, true).ok);
    EXPECT_EQ(testing::read_file(dest / "SKILL.md"), "s2");
}

TEST_F(SkillInstall, ImportRefusesBadSourcesBeforeDeletingAnything) {
    fs::path skills = project / ".opencode/skills";
    testing::write_file(skills / "existing/SKILL.md", "existing");
    testing::write_file(top / "a-file", "file");
    fs::create_directories(skills / "existing/inner");
    // The last part of the source path must be usable as a name, and ".", ".." and "/" give none.
    // For the project row the destination would be .opencode/skills/project inside the source
    // itself, so the copy would take in its own output.
    struct Case {
        std::string source;
        std::string error;
    } cases[] = {
        // The skill's own folder, overwritten with itself.
        {(skills / "existing").string(),
         "Cannot import " + (skills / "existing").string() + " into " + (skills / "existing").string() +
             ": the folders overlap"},
        {(skills / ".").string(), "Failed to infer skill name from directory"},
        {(skills / "..").string(), "Failed to infer skill name from directory"},
        {"/", "Failed to infer skill name from directory"},
        {(top / "a-file").string(), "Source is not a directory: " + (top / "a-file").string()},
        {(top / "missing").string(), "Source is not a directory: " + (top / "missing").string()},
        // A folder that holds the destination.
        {project.string(),
         "Cannot import " + project.string() + " into " + (skills / "project").string() + ": the folders overlap"},
        {"   ", "sourceDir is required"},
    };
    // Overwrite is on in each round and "existing" is the same folder throughout, so a row that
    // deleted before it checked would fail here.
    for (auto& c : cases) {
        auto a = import(c.source, true);
        EXPECT_FALSE(a.ok) << c.source;
        EXPECT_EQ(a.body, c.error) << c.source;
        EXPECT_EQ(testing::read_file(skills / "existing/SKILL.md"), "existing") << c.source;
        EXPECT_TRUE(fs::is_directory(skills / "existing/inner")) << c.source;
    }
    // A destination that is a link to the source is replaced as a link.
    fs::path source = top / "src" / "linked";
    testing::write_file(source / "SKILL.md", "linked source");
    // Resolved, source and destination are the same folder, as in the first row above, yet this is
    // allowed: only the link is removed, and the source's files stay to be copied.
    fs::create_directory_symlink(source, skills / "linked");
    EXPECT_TRUE(import(source, true).ok);
    EXPECT_FALSE(fs::is_symlink(skills / "linked"));
    EXPECT_EQ(testing::read_file(skills / "linked/SKILL.md"), "linked source");
    EXPECT_EQ(testing::read_file(source / "SKILL.md"), "linked source");
    EXPECT_EQ(call(app, "import_skill", {{"projectDir", " "}, {"sourceDir", "/x"}, {"overwrite", false}}).body,
              "projectDir is required");
}

}  // namespace
}  // namespace corvina
