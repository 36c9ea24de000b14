// The real OpenCode from sidecars/ sees what these commands write: a project
// skill installed and then rewritten, a global skill, and a command file all
// appear in OpenCode's own lists after an engine reload (stop and start, as
// the interface does).
#include "support.h"
#include "support/test_env.h"
#include "util/child_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace corvina::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GET of one of OpenCode's lists, for the project folder.
json opencode_list(const json& engine, const std::string& path, const fs::path& project) {
    httplib::Client client(engine["baseUrl"].get<std::string>());
    // Connecting may take 5 seconds, but an answer gets 60, since a list can be slow to come from
    // a freshly started engine.
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);
    client.set_basic_auth(engine["opencodeUsername"].get<std::string>(), engine["opencodePassword"].get<std::string>());
    auto res = client.Get(path, {{"x-opencode-directory", project.string()}});
    // The result is empty when no answer came, so it is tested before its status is read. ASSERT
    // cannot be used in a function that returns a value; the failure is recorded and an empty list
    // goes back, in which by_name finds nothing.
    if (!res || res->status != 200) {
        ADD_FAILURE() << "GET " << path << " failed: " << (res ? std::to_string(res->status) : "no answer");
        return json::array();
    }
    return json::parse(res->body);
}

// The pointer refers into the list, so the list must outlive it; callers that read the item keep
// the list in a variable. The first match wins, and an item without a name counts as having an
// empty one.
const json* by_name(const json& list, const std::string& name) {
    for (auto& item : list) {
        if (item.value("name", "") == name) return &item;
    }
    return nullptr;
}

// Returns the answer of engine_start once the health check has passed or timed out. The checks
// record a failure without ending the test. Later requests take address and credentials from this
// answer, so it must be replaced after every restart.
json start(TestApp& app, const fs::path& project) {
    auto started = call_ok(app, "engine_start", {{"projectDir", project.string()}, {"preferSidecar", true}, {"runtime", "direct"}});
    EXPECT_EQ(started["running"], true) << started.dump();
    EXPECT_TRUE(wait_for_health(started["baseUrl"], started["opencodeUsername"], started["opencodePassword"], 90s))
        << "OpenCode did not answer its health";
    return started;
}

TEST(RealOpencodeFiles, SkillAndCommandWrittenHereAreOfferedAfterAReload) {
    ASSERT_TRUE(is_executable_file(sidecar_opencode()))
        << sidecar_opencode() << " is missing: run scripts/setup.sh (npm ci in tools/opencode), then build";
    TestApp app;
    fs::path project = testing::fresh_dir("real-files") / "project";
    fs::create_directories(project);  // a listed workspace's folder exists before its engine starts
    fs::create_directories(project / ".git");

    json engine = start(app, project);
    // Shows that the name is absent beforehand, so its later appearance comes from the commands
    // below. The temporary list is fine here because the pointer is only compared with null.
    EXPECT_EQ(by_name(opencode_list(engine, "/skill", project), "release-notes"), nullptr);

    // The file is sent as skill.md, while the location expected at the end is SKILL.md, so the
    // name has to be normalised on its way to disk.
    auto installed = call_ok(app, "install_skill_bundle",
                             {{"projectDir", project.string()},
                              {"name", "release-notes"},
                              {"files",
                               {{{"path", "skill.md"},
                                 {"content", "---\nname: release-notes\ndescription: First words\n---\n# Notes\n"}},
                                {{"path", "refs\\style.md"}, {"content", "Short lines."}}}},
                              {"overwrite", false},
                              {"scope", "project"}});
    ASSERT_EQ(installed["ok"], true) << installed.dump();
    // Only the description differs from the installed text, so the one OpenCode reports later
    // tells which version it read.
    auto rewritten = call_ok(app, "write_local_skill",
                             {{"projectDir", project.string()},
                              {"name", "release-notes"},
                              {"content", "---\nname: release-notes\ndescription: Writes release notes\n---\n# Notes\n"}});
    ASSERT_EQ(rewritten["ok"], true) << rewritten.dump();
    // A global skill goes where OpenCode looks for the user's skills (the
    // test's XDG_CONFIG_HOME is not HOME/.config).
    auto global = call_ok(app, "install_skill_template",
                          {{"projectDir", ""},
                           {"name", "everywhere"},
                           {"content", "---\nname: everywhere\ndescription: A global skill\n---\nUse anywhere.\n"},
                           {"overwrite", false},
                           {"scope", "global"}});
    ASSERT_EQ(global["ok"], true) << global.dump();
    // The name carries a slash and a space, and the lookup below expects "reviewcode", with both
    // removed. The quotes in the description must survive being written to the command file and
    // read back by OpenCode.
    auto wrote = call_ok(app, "opencode_command_write",
                         {{"scope", "workspace"},
                          {"projectDir", project.string()},
                          {"command", {{"name", "/review code"}, {"description", "Review \"the\" code"}, {"template", "Review $ARGUMENTS"}}}});
    ASSERT_EQ(wrote["ok"], true) << wrote.dump();

    // The old engine is stopped before the new one starts, and its answer is overwritten so that
    // the lists below are asked of the new process.
    call_ok(app, "engine_stop", json::object());
    engine = start(app, project);
    json skills = opencode_list(engine, "/skill", project);
    const json* skill = by_name(skills, "release-notes");
    // Ends the test here, because the next lines dereference the pointer.
    ASSERT_NE(skill, nullptr) << skills.dump(2);
    EXPECT_EQ(skill->value("description", ""), "Writes release notes");
    EXPECT_EQ(skill->value("location", ""), (project / ".opencode/skills/release-notes/SKILL.md").string());

    // The global skill was installed with an empty projectDir, yet it must also be listed when the
    // request names this project.
    EXPECT_NE(by_name(skills, "everywhere"), nullptr) << skills.dump(2);

    json commands = opencode_list(engine, "/command", project);
    const json* command = by_name(commands, "reviewcode");
    ASSERT_NE(command, nullptr) << commands.dump(2);
    EXPECT_EQ(command->value("description", ""), "Review \"the\" code");
    // A search instead of equality allows for text around the template, such as a final newline,
    // but $ARGUMENTS must still be there unexpanded.
    EXPECT_NE(command->value("template", "").find("Review $ARGUMENTS"), std::string::npos) << command->dump();
    stop_everything(app);
}

}  // namespace
}  // namespace corvina::itest
