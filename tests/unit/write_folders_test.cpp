// The folders no command writes into: the check itself on a table of paths,
// then every command of the table that writes into a folder, each folder
// argument given the root, the home folder, a folder above it and system
// folders.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "util/write_folders.h"
#include "workspace/watch.h"

#include <gtest/gtest.h>

#include <set>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;

// Checks refuse_unsafe_write_folder directly and then through dispatched commands in a headless
// app. The first test compares exact messages for many spellings of a folder. The second first
// proves that its own list of commands matches the arguments the command table marks as
// write_folder, then puts refused folders into them and compares the home folder's entries from
// before and after. Both tests take the home folder from HOME, which must be set.
fs::path home() { return std::getenv("HOME"); }

// Home must lie at least three levels deep: with /a/b the grandparent would be /, for which the
// table expects the root message and not the one about holding the home folder.
TEST(WriteFolders, RefusesRootHomeItsParentsAndSystemFolders) {
    fs::path h = home();
    fs::path links = fresh_dir("links");
    // The expected message for a path through this link names /etc/x, so the check has to follow
    // links before it compares, even where the last part does not exist.
    fs::create_directory_symlink("/etc", links / "etc-link");
    fs::create_directory_symlink(h, links / "home-link");
    struct Case {
        std::string folder;
        std::string error;  // empty: accepted
    };
    // The leading "dir" is the label passed to the check. Commands put their own argument key
    // there, which the second test relies on.
    const std::string root_home = "dir cannot be the root folder or the home folder";
    const std::string above_home = "dir cannot be a folder that holds the home folder";
    // Some system folders are refused together with what lies below them, as /etc/opencode is,
    // while /opt is refused and /opt/tool/src accepted. System folder messages carry the cleaned
    // path, so "/etc/" is reported as /etc.
    const Case cases[] = {
        {"/", root_home},
        {"//", root_home},
        {"/./", root_home},
        {h.string(), root_home},
        {h.string() + "/", root_home},
        {h.string() + "/x/..", root_home},
        {"~", root_home},
        {"~/", root_home},
        {(links / "home-link").string(), root_home},
        {h.parent_path().string(), above_home},
        {h.parent_path().parent_path().string(), above_home},
        {"/etc", "dir cannot be a system folder: /etc"},
        {"/etc/", "dir cannot be a system folder: /etc"},
        {"/etc/opencode", "dir cannot be a system folder: /etc/opencode"},
        {(links / "etc-link" / "x").string(), "dir cannot be a system folder: /etc/x"},
        {"/usr/lib", "dir cannot be a system folder: /usr/lib"},
        {"/usr/local/src/p", "dir cannot be a system folder: /usr/local/src/p"},
        {"/usr/bin", "dir cannot be a system folder: /usr/bin"},
        {"/boot", "dir cannot be a system folder: /boot"},
        {"/proc/1", "dir cannot be a system folder: /proc/1"},
        {"/var", "dir cannot be a system folder: /var"},
        {"/var/lib/x", "dir cannot be a system folder: /var/lib/x"},
        {"/opt", "dir cannot be a system folder: /opt"},
        {"/home", "dir cannot be a system folder: /home"},
        // Ordinary places for projects.
        {"~/code", ""},
        {(h / "code").string(), ""},
        {(links / "home-link" / "code").string(), ""},
        {fresh_dir("project").string(), ""},
        {"/var/www/site", ""},
        {"/opt/tool/src", ""},
        {"/srv/app", ""},
        {"/mnt/data/project", ""},
        // Not this check's to refuse: the command says what it wants.
        {"", ""},
        {"relative/dir", ""},
    };
    for (const auto& c : cases) {
        auto r = refuse_unsafe_write_folder(c.folder, "dir");
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.folder << ": " << r.error();
        } else {
            // Has to stop the test on an unexpected acceptance, because the next line reads the
            // error.
            ASSERT_FALSE(r) << c.folder;
            EXPECT_EQ(r.error(), c.error) << c.folder;
        }
    }
}

// Sorted because directory iteration has no fixed order, so two listings can be compared directly.
// It holds names only: it shows entries added or removed, not changed contents.
std::vector<std::string> entries_below(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WriteFolders, EveryWritingCommandRefusesThemBeforeWriting) {
    HeadlessApp app;
    fs::path project = fresh_dir("project");
    fs::path source = fresh_dir("skill-source") / "my-skill";
    testing::write_file(source / "SKILL.md", "---\nname: my-skill\n---\n");
    const json command = {{"name", "hello"}, {"template", "Say hello"}};
    const json skill_files = json::array({{{"path", "SKILL.md"}, {"content", "---\nname: s\n---\n"}}});
    // Each writing command with arguments that would work in `project`; the
    // folder arguments are replaced one at a time.
    struct Writer {
        const char* command;
        json args;
    };
    // The other arguments stay valid while one folder is replaced, so a refusal can be traced to
    // that folder. Paths that are only read, archivePath and sourceDir, are never replaced.
    const Writer writers[] = {
        {"workspace_create", {{"folderPath", project.string()}, {"name", "n"}, {"preset", ""}}},
        {"workspace_add_authorized_root", {{"workspacePath", project.string()}, {"folderPath", project.string()}}},
        {"workspace_import_config", {{"archivePath", (project / "a.zip").string()}, {"targetDir", project.string()}}},
        {"workspace_tarnwell_write", {{"workspacePath", project.string()}, {"config", json::object()}}},
        {"opencode_command_write", {{"scope", "workspace"}, {"projectDir", project.string()}, {"command", command}}},
        {"opencode_command_delete", {{"scope", "workspace"}, {"projectDir", project.string()}, {"name", "hello"}}},
        {"import_skill", {{"projectDir", project.string()}, {"sourceDir", source.string()}, {"overwrite", true}}},
        {"install_skill_bundle",
         {{"projectDir", project.string()}, {"name", "s"}, {"files", skill_files}, {"overwrite", true}, {"scope", "workspace"}}},
        {"install_skill_template",
         {{"projectDir", project.string()}, {"name", "s"}, {"content", "x"}, {"overwrite", true}, {"scope", "workspace"}}},
        {"uninstall_skill", {{"projectDir", project.string()}, {"name", "s"}}},
        {"write_local_skill", {{"projectDir", project.string()}, {"name", "s"}, {"content", "y"}}},
        {"write_opencode_config", {{"scope", "project"}, {"projectDir", project.string()}, {"content", "{}"}}},
    };
    // The table marks exactly these folder arguments as written into.
    std::set<std::pair<std::string, std::string>> marked, listed;
    // Comparing the two sets works in both directions: a newly marked argument fails here until a
    // writer is listed for it, and so does a listed one that loses its mark.
    for (const auto& spec : command_table())
        for (const auto& arg : spec.args)
            if (arg.kind == ArgKind::write_folder) marked.emplace(std::string(spec.name), arg.key);
    for (const auto& w : writers)
        for (const auto& key : {"folderPath", "workspacePath", "targetDir", "projectDir"})
            if (w.args.contains(key)) listed.emplace(w.command, key);
    EXPECT_EQ(marked, listed);

    const fs::path h = home();
    // Seven folders for 13 listed arguments make 91 calls. workspace_add_authorized_root alone
    // takes 14, since both of its folders are tried.
    const std::string bad[] = {"/", "//", h.string(), "~", h.parent_path().string(), "/etc", "/usr/lib/x"};
    // Taken after the app and the source folders are set up, so their own files do not count as a
    // difference.
    const auto home_before = entries_below(h);
    for (const auto& w : writers) {
        for (const auto& [key, value] : w.args.items()) {
            if (!listed.count({w.command, key})) continue;
            for (const auto& folder : bad) {
                // A fresh copy each round, so the bad folder from one round does not carry over
                // into the next.
                json args = w.args;
                args[key] = folder;
                Reply r = dispatch_and_wait(app, w.command, args);
                EXPECT_FALSE(r.ok) << w.command << " " << key << "=" << folder << " answered " << r.body;
                // A failed reply alone would prove little: a.zip is never created here, so the
                // import could fail for that reason. The message must start with the key, such as
                // "targetDir cannot be ", to show that the folder was the cause.
                EXPECT_EQ(r.body.rfind(key + " cannot be ", 0), 0u) << w.command << " " << key << "=" << folder << ": " << r.body;
            }
        }
    }
    // Nothing was written in the home folder, the root or /etc.
    EXPECT_EQ(entries_below(h), home_before);
    // The root and /etc are not listed whole; these are paths built from the names in the
    // arguments above, such as hello and s.
    for (const char* p : {"/opencode.jsonc", "/opencode.json", "/.opencode/tarnwell.json", "/.opencode/commands/hello.md",
                          "/.opencode/skills/s", "/etc/opencode.jsonc", "/etc/.opencode"})
        EXPECT_FALSE(fs::exists(p)) << p;

    // The same commands still write into a project folder.
    for (const char* name : {"write_opencode_config", "install_skill_template", "opencode_command_write"}) {
        // Runs the unchanged arguments, which shows that the refusals came from the folder and not
        // from arguments that could never work. It comes after the comparison so that these writes
        // cannot affect it.
        for (const auto& w : writers) {
            if (std::string(w.command) != name) continue;
            Reply r = dispatch_and_wait(app, w.command, w.args);
            EXPECT_TRUE(r.ok) << w.command << ": " << r.body;
        }
    }
    EXPECT_TRUE(fs::exists(project / ".opencode" / "skills" / "s" / "SKILL.md"));
    // Done while the app and its state still exist, as both go away when the test returns.
    stop_workspace_watcher(*app.states().get<workspace::WorkspaceWatchState>());
}

}  // namespace
}  // namespace corvina
