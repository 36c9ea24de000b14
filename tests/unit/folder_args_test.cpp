// Folder arguments through the dispatcher: a relative folder is refused by
// every command that takes one, before anything is read or written (a desktop
// start runs the core in $HOME or /, where a relative folder would land); a
// workspace is never the root folder or the home folder; a remote address
// holds no control characters.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "workspace/state.h"
#include "workspace/watch.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;

// Runs the test in a fresh working folder and goes back afterwards.
class InFolder {
public:
    // The old folder is saved before the switch. The working folder belongs to the whole process,
    // so it has to be put back even when an `ASSERT` leaves the test early; the destructor sees to
    // that. `fs::current_path` throws if `dir` does not exist.
    explicit InFolder(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// Collects names relative to `dir`, not file contents. The order is whatever the directory
// iterator yields, so two lists are comparable only as snapshots of the same folder, not against a
// list written by hand.
std::vector<std::string> entries_below(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    return out;
}

TEST(FolderArguments, RelativeRootAndHomeFoldersAreRefused) {
    HeadlessApp app;
    fs::path cwd = fresh_dir("cwd");
    InFolder in(cwd);
    // A real project with a skill waits at the relative path "proj". A command that resolved it
    // against the working folder would therefore succeed, so a refusal can only come from the
    // check on the argument and not from a missing folder.
    fs::create_directories(cwd / "proj" / ".opencode" / "skills" / "in-cwd");
    testing::write_file(cwd / "proj" / ".opencode" / "skills" / "in-cwd" / "SKILL.md", "---\nname: in-cwd\n---\n");
    // A valid absolute folder for the cases where another argument is the bad one. It must still
    // be empty at the end.
    fs::path project = fresh_dir("project");
    fs::path source = fresh_dir("skill-source") / "my-skill";
    testing::write_file(source / "SKILL.md", "---\nname: my-skill\n---\n");
    // HOME has to be set for this test, since a `std::string` cannot be built from a null pointer.
    const std::string home = std::getenv("HOME");
    const json command = {{"name", "hello"}, {"template", "Say hello"}};
    const std::string relative = "projectDir must be an absolute path";
    const std::string not_root = "folderPath cannot be the root folder or the home folder";

    // `error` is compared with the whole reply body, so a change in wording breaks the case.
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    // Each row spoils one argument, so the expected text names the culprit. Blanks around "proj"
    // do not make it absolute. The root is tried as "/" and "//", and the home folder as itself,
    // with a trailing slash, as "~" and as "/x/.." below it, so comparing the raw text with HOME
    // would not be enough. The last two rows put a line break and the delete character 0x7f into
    // an address; the hex escape ends at the colon, which is no hex digit.
    const Case cases[] = {
        {"opencode_command_list", {{"scope", "workspace"}, {"projectDir", "proj"}}, relative},
        {"opencode_command_write", {{"scope", "workspace"}, {"projectDir", "proj"}, {"command", command}}, relative},
        {"opencode_command_delete", {{"scope", "workspace"}, {"projectDir", "./proj"}, {"name", "hello"}}, relative},
        {"install_skill_template",
         {{"projectDir", "proj"}, {"name", "my-skill"}, {"content", "x"}, {"overwrite", false}, {"scope", "workspace"}},
         relative},
        {"import_skill", {{"projectDir", " proj "}, {"sourceDir", source.string()}, {"overwrite", false}}, relative},
        {"import_skill", {{"projectDir", project.string()}, {"sourceDir", "../x/my-skill"}, {"overwrite", false}},
         "sourceDir must be an absolute path"},
        {"list_local_skills", {{"projectDir", "proj"}}, relative},
        {"read_local_skill", {{"projectDir", "proj"}, {"name", "in-cwd"}}, relative},
        {"write_local_skill", {{"projectDir", "proj"}, {"name", "in-cwd"}, {"content", "y"}}, relative},
        {"uninstall_skill", {{"projectDir", "proj"}, {"name", "in-cwd"}}, relative},
        {"read_opencode_config", {{"scope", "project"}, {"projectDir", "proj"}}, relative},
        {"write_opencode_config", {{"scope", "project"}, {"projectDir", "proj"}, {"content", "{}"}}, relative},
        {"workspace_create", {{"folderPath", "proj"}, {"name", "n"}, {"preset", ""}}, "folderPath must be an absolute path"},
        {"workspace_create", {{"folderPath", "/"}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_create", {{"folderPath", "//"}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_create", {{"folderPath", home}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_create", {{"folderPath", home + "/"}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_create", {{"folderPath", "~"}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_create", {{"folderPath", home + "/x/.."}, {"name", "n"}, {"preset", ""}}, not_root},
        {"workspace_add_authorized_root", {{"workspacePath", project.string()}, {"folderPath", "proj"}},
         "folderPath must be an absolute path"},
        {"workspace_tarnwell_read", {{"workspacePath", "proj"}}, "workspacePath must be an absolute path"},
        {"relaywick_start", {{"workspacePath", "proj"}}, "workspacePath must be an absolute path"},
        {"orchestrator_workspace_activate", {{"workspacePath", "proj"}}, "workspacePath must be an absolute path"},
        {"orchestrator_instance_dispose", {{"workspacePath", "proj"}}, "workspacePath must be an absolute path"},
        {"scheduler_list_jobs", {{"scopeRoot", "proj"}}, "scopeRoot must be an absolute path"},
        {"scheduler_delete_job", {{"name", "j"}, {"scopeRoot", "proj"}}, "scopeRoot must be an absolute path"},
        {"workspace_create_remote", {{"baseUrl", "http://h:1/\r\nX-Injected: 1"}}, "baseUrl must not contain control characters"},
        {"workspace_create_remote", {{"baseUrl", "http://h:1"}, {"remoteType", "tarnwell"}, {"tarnwellHostUrl", "http://h\x7f:2"}},
         "tarnwellHostUrl must not contain control characters"},
    };
    // Both snapshots come after the fixtures are written and before the first command, so any
    // difference later is the work of a refused command.
    const auto before = entries_below(cwd);
    const auto home_before = entries_below(home);
    // The count is later compared with this one and not with zero, so workspaces already in the
    // state do no harm.
    auto listed_before = workspace::load_workspace_state(app);
    ASSERT_TRUE(listed_before) << listed_before.error();
    for (const auto& c : cases) {
        Reply r = dispatch_and_wait(app, c.command, c.args);
        // The arguments are printed with the command because several commands appear in more than
        // one row.
        EXPECT_FALSE(r.ok) << c.command << " " << c.args.dump() << " answered " << r.body;
        EXPECT_EQ(r.body, c.error) << c.command << " " << c.args.dump();
    }
    // Nothing was written in the working folder, the home folder or the root.
    EXPECT_EQ(entries_below(cwd), before);
    EXPECT_EQ(entries_below(home), home_before);
    // The root folder is too large to list before and after, so a single file stands for it.
    EXPECT_FALSE(fs::exists("/.opencode/tarnwell.json"));
    // This folder was the valid half of the `import_skill` and `workspace_add_authorized_root`
    // rows. Finding it empty shows that nothing was prepared in it before the other argument was
    // refused.
    EXPECT_TRUE(entries_below(project).empty());
    auto list = workspace::load_workspace_state(app);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->workspaces.size(), listed_before->workspaces.size());

    // The global scopes take no folder, and an absolute one still works.
    Reply global = dispatch_and_wait(app, "read_opencode_config", {{"scope", "global"}, {"projectDir", ""}});
    EXPECT_TRUE(global.ok) << global.body;
    // The same folder that was refused as "proj" is accepted under its full path and yields the
    // skill planted at the start.
    Reply listed = dispatch_and_wait(app, "list_local_skills", {{"projectDir", (cwd / "proj").string()}});
    // On failure the body is an error text, which `json::parse` would throw on, so the test stops
    // here first.
    ASSERT_TRUE(listed.ok) << listed.body;
    EXPECT_EQ(json::parse(listed.body)[0]["name"], "in-cwd");
    // Only the home folder itself is refused, not folders below it. This step may write into HOME,
    // so it has to stay after the comparison with `home_before`.
    Reply created = dispatch_and_wait(app, "workspace_create", {{"folderPath", (fs::path(home) / "code").string()}, {"name", "n"}, {"preset", ""}});
    EXPECT_TRUE(created.ok) << created.body;
    // The watcher is stopped while `app`, which holds its state, is still alive.
    stop_workspace_watcher(*app.states().get<workspace::WorkspaceWatchState>());
    // `list` was loaded before the create above. If it was empty, the state holds nothing but this
    // test's own workspace and the file can go; otherwise it stays, because older entries are in
    // it.
    if (list->workspaces.empty()) fs::remove(*workspace::workspace_state_path(app));
}

}  // namespace
}  // namespace corvina
