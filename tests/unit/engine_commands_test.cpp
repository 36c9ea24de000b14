// The engine commands without a running OpenCode: validation, stops,
// restarts without a project, the poisoned manager, the project's minimal
// configuration and the environment handed to `opencode serve`.
#include "engine/start.h"
#include "lib/dispatch.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace corvina::engine {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;

// Hands back the body whatever the outcome, so a reply that wrongly succeeded is recorded as a
// failure and its body still goes through the caller's comparison. EXPECT is needed here: a fatal
// ASSERT cannot be used in a function that returns a value.
std::string error_of(const Reply& r) {
    EXPECT_FALSE(r.ok) << r.body;
    return r.body;
}

// A machine on which no OpenCode can be found.
struct NoOpencode {
    // Has to stay the first member. Members are initialised in declaration order, and PATH, HOME
    // and the working folder below are all built from it. The bin folder is not created here, so
    // PATH names a folder without programs.
    fs::path root = testing::fresh_dir("no-opencode");
    ScopedEnv path{"PATH", (root / "bin").c_str()};
    ScopedEnv home{"HOME", root.c_str()};
    ScopedCwd cwd{root};
};

TEST(EngineCommands, InfoStopAndRestartOfAnIdleEngine) {
    HeadlessApp app;
    auto info = dispatch_and_wait(app, "engine_info", json::object());
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(json::parse(info.body)["running"], false);
    EXPECT_EQ(json::parse(info.body)["runtime"], "direct");
    // Stopping with nothing running is no error, and a second stop changes nothing. Both bodies
    // equal the engine_info body as raw text, so a stop has to answer with the same snapshot in
    // the same key order.
    auto first = dispatch_and_wait(app, "engine_stop", json::object());
    auto second = dispatch_and_wait(app, "engine_stop", json::object());
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.body, info.body);
    EXPECT_EQ(error_of(dispatch_and_wait(app, "engine_restart", json::object())),
              "OpenCode is not configured for a local workspace");
}

TEST(EngineCommands, PoisonedManagerFailsEveryEngineCommand) {
    HeadlessApp app;
    // The guard is a temporary that ends with this statement. The commands below therefore find
    // the mutex free but poisoned, and do not block on it.
    app.states().get<EngineManager>()->lock().poison();
    fs::path project = testing::fresh_dir("poisoned");
    // The start gets a known runtime and an absolute project path, so the expected message comes
    // from the lock and not from an argument check.
    for (auto [name, args] : std::vector<std::pair<std::string, json>>{
             {"engine_info", json::object()},
             {"engine_stop", json::object()},
             {"engine_restart", json::object()},
             {"engine_start", {{"projectDir", project.string()}, {"runtime", "direct"}}}}) {
        EXPECT_EQ(error_of(dispatch_and_wait(app, name, args)), "engine mutex poisoned") << name;
    }
}

TEST(EngineStart, RejectsBadArgumentsBeforeTouchingAnything) {
    HeadlessApp app;
    // Reads the counter under the lock and lets the lock go on return, so it can be called between
    // dispatches. A stop raises the generation, which makes 0 the sign that no stop took place.
    auto gen = [&] { return app.states().get<EngineManager>()->lock()->restart.generation; };
    fs::path cwd = testing::fresh_dir("bad-start-cwd");
    // A relative projectDir would resolve against this folder. Being fresh, it shows at the end
    // whether a refused path was created after all.
    ScopedCwd in_cwd{cwd};
    // The last part, "p", is left uncreated on purpose, so its existence after the refused
    // "docker" start would mean that the start had made it.
    fs::path project = testing::fresh_dir("bad-runtime") / "p";
    struct Case {
        json args;
        std::string want;  // the error, or a part of it
    } cases[] = {
        {{{"projectDir", "  \t "}}, "projectDir is required"},
        {{{"projectDir", project.string()}, {"runtime", "docker"}}, "unknown variant `docker`"},
        // Never a folder below the core's own working folder.
        {{{"projectDir", "relative/p"}, {"runtime", "direct"}}, "projectDir must be an absolute path"},
        {{{"projectDir", " ./p "}}, "projectDir must be an absolute path"},
        {{{"projectDir", "~user/p"}, {"runtime", "direct"}}, "projectDir must be an absolute path"},
    };
    for (auto& c : cases) {
        // A substring search, because a case may give just a part of the message, as the one for
        // the unknown runtime does.
        auto error = error_of(dispatch_and_wait(app, "engine_start", c.args));
        EXPECT_NE(error.find(c.want), std::string::npos) << c.args.dump() << ": " << error;
    }
    EXPECT_FALSE(fs::exists(project));
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_EQ(gen(), 0u);
}

TEST(EngineStart, WithoutOpencodeStopsTheOldEngineAndSaysWhereItLooked) {
    // Comes before the app, so the app is built with PATH and HOME already replaced and is
    // destroyed before they are put back.
    NoOpencode machine;
    HeadlessApp app;
    {
        // The block ends the guard before the dispatch, since engine_start takes the same lock.
        // The two old values give the start something visible to clear.
        auto e = app.states().get<EngineManager>()->lock();
        e->project_dir = "/old";
        e->opencode_password = "old-secret";
    }
    fs::path project = machine.root / "new project";
    fs::create_directories(project);
    // The path is wrapped in blanks and has one inside. The configuration is later read from "new
    // project", so the outer blanks are trimmed and the inner one is kept.
    auto message = error_of(dispatch_and_wait(
        app, "engine_start", {{"projectDir", "  " + project.string() + "  "}, {"runtime", "direct"}}));
    // rfind with position 0 compares just the beginning of the message. What follows lists the
    // places searched and depends on the machine.
    EXPECT_EQ(message.rfind("OpenCode CLI not found.\n\nInstall with:\n- npm install -g opencode-ai@1.18.33", 0), 0u)
        << message;
    EXPECT_NE(message.find("\nNotes:\nNot found on PATH\nMissing: "), std::string::npos) << message;
    // The minimal configuration came first.
    EXPECT_EQ(testing::read_file(project / "opencode.jsonc"),
              "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}\n");
    auto e = app.states().get<EngineManager>()->lock();
    // The old engine is gone although the new one could not start. The generation went from 0 to
    // 1, so exactly one stop ran during the failed start.
    EXPECT_TRUE(e->stopped);
    EXPECT_FALSE(e->project_dir || e->opencode_password);
    EXPECT_EQ(e->restart.generation, 1u);
}

TEST(EngineStart, StartsOnlyInAnExistingFolderTheWritersAccept) {
    NoOpencode machine;
    HeadlessApp app;
    fs::path file = machine.root / "a-file";
    testing::write_file(file, "x");
    // HOME is machine.root, so the first case is the home folder itself and the second its parent.
    // The path below /etc does not exist, yet the answer names a system folder: that check has to
    // come before the one for existence.
    struct Case {
        std::string folder;
        std::string want;
    } cases[] = {
        {machine.root.string(), "projectDir cannot be the root folder or the home folder"},
        {machine.root.parent_path().string(), "projectDir cannot be a folder that holds the home folder"},
        {"/etc/corvina-engine-start-test", "projectDir cannot be a system folder: /etc/corvina-engine-start-test"},
        {"/usr", "projectDir cannot be a system folder: /usr"},
        {(machine.root / "never made").string(), "projectDir does not exist: " + (machine.root / "never made").string()},
        {file.string(), "projectDir is not a folder: " + file.string()},
    };
    for (auto& c : cases) {
        EXPECT_EQ(error_of(dispatch_and_wait(app, "engine_start", {{"projectDir", c.folder}, {"runtime", "direct"}})), c.want)
            << c.folder;
    }
    EXPECT_FALSE(fs::exists(machine.root / "opencode.jsonc"));
    EXPECT_FALSE(fs::exists(machine.root.parent_path() / "opencode.jsonc"));
    EXPECT_FALSE(fs::exists("/etc/corvina-engine-start-test"));
    EXPECT_FALSE(fs::exists(machine.root / "never made"));
    // Nothing ended: a refused start leaves the engine as it was.
    EXPECT_EQ(app.states().get<EngineManager>()->lock()->restart.generation, 0u);

    // A folder of the home folder that exists goes on to look for OpenCode.
    fs::path project = machine.root / "projects" / "p";
    // This start gets as far as the search for OpenCode, and by then the old engine has been
    // stopped. That is why the generation is compared with 0 before this point and not after it.
    fs::create_directories(project);
    auto message = error_of(dispatch_and_wait(app, "engine_start", {{"projectDir", project.string()}, {"runtime", "direct"}}));
    EXPECT_EQ(message.rfind("OpenCode CLI not found.", 0), 0u) << message;
    EXPECT_TRUE(fs::exists(project / "opencode.jsonc"));
}

TEST(EngineStart, ProjectConfigurationIsCreatedOnlyWhenAbsent) {
    fs::path with_json = testing::fresh_dir("has-json");
    // Either file name counts as a configuration. The odd spacing and the trailing blank would be
    // lost if the file were parsed and written again, so the exact comparison shows that it was
    // left alone.
    testing::write_file(with_json / "opencode.json", "{ \"model\": \"x\" } ");
    ASSERT_TRUE(ensure_project_config(with_json.string()).ok());
    EXPECT_EQ(testing::read_file(with_json / "opencode.json"), "{ \"model\": \"x\" } ");
    EXPECT_FALSE(fs::exists(with_json / "opencode.jsonc"));

    fs::path broken = testing::fresh_dir("config-dir");
    // A folder under the file's name exists but cannot be read as a file, which forces the read
    // error without relying on permissions.
    fs::create_directories(broken / "opencode.jsonc");
    auto r = ensure_project_config(broken.string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to read " + (broken / "opencode.jsonc").string() + ": ", 0), 0u) << r.error();
}

TEST(EngineStart, WorkspacePathsPutTheProjectFirst) {
    // The project is trimmed and goes first. "  /a " is dropped because it equals the project once
    // trimmed, and blank entries are dropped too, but the second "/b" stays: repeats are removed
    // against the project, not among the other entries.
    EXPECT_EQ(normalize_workspace_paths(" /a ", std::vector<std::string>{"/b", "  /a ", "", "  ", "/c", "/b"}),
              (std::vector<std::string>{"/a", "/b", "/c", "/b"}));
    EXPECT_EQ(normalize_workspace_paths("/a", std::nullopt), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(normalize_workspace_paths("/a", std::vector<std::string>{" /b "}),
              (std::vector<std::string>{"/a", " /b "}));  // kept as given
}

TEST(ServeEnvironment, CredentialsOverrideAndUserFolders) {
    HeadlessApp app;
    fs::path home = testing::fresh_dir("serve-env");
    // This file is what makes XDG_CONFIG_HOME appear in the result. The data folder gets no such
    // content, and its variable stays unset.
    testing::write_file(home / ".config" / "opencode" / "opencode.jsonc", "{}");
    ScopedEnv h("HOME", home.c_str()), xc("XDG_CONFIG_HOME", nullptr), xd("XDG_DATA_HOME", nullptr);
    ScopedEnv user_bin("OPENCODE_BIN_PATH", "/user/choice/opencode");
    // A password in the core's own environment, to show that the one in the spawn request wins
    // over it.
    ScopedEnv inherited("OPENCODE_SERVER_PASSWORD", "from-the-core");
    ScopedEnv dev("TARNWELL_DEV_MODE", nullptr);
    ServeSpawn s;
    s.username = "user-credential";
    s.password = "password-credential";
    auto env = opencode_serve_env(app, s);
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env->get("OPENCODE_SERVER_USERNAME"), "user-credential");
    EXPECT_EQ(env->get("OPENCODE_SERVER_PASSWORD"), "password-credential");
    EXPECT_EQ(env->get("OPENCODE_BIN_PATH"), std::nullopt);  // the user's own value is not handed on
    EXPECT_EQ(env->get("OPENCODE_CLIENT"), "tarnwell");
    EXPECT_EQ(env->get("TARNWELL"), "1");
    EXPECT_EQ(env->get("OPENCODE_ENABLE_QUESTION_TOOL"), "1");
    EXPECT_EQ(env->get("BUN_CONFIG_DNS_RESULT_ORDER"), "verbatim");
    EXPECT_EQ(env->get("XDG_CONFIG_HOME"), (home / ".config").string());
    EXPECT_EQ(env->get("XDG_DATA_HOME"), std::nullopt);  // no sign-ins there
    EXPECT_EQ(env->get("HOME"), home.string());
    ASSERT_TRUE(env->get("PATH"));

    s.bin_path_override = "/chosen/opencode";
    // A blank password counts as none. The variable must then be missing altogether, and the
    // inherited "from-the-core" must not show through in its place.
    s.password = "  ";
    env = opencode_serve_env(app, s);
    EXPECT_EQ(env->get("OPENCODE_BIN_PATH"), "/chosen/opencode");
    EXPECT_EQ(env->get("OPENCODE_SERVER_PASSWORD"), std::nullopt);
}

TEST(ServeEnvironment, DevelopmentModeGetsItsOwnHome) {
    HeadlessApp app;
    ScopedEnv dev("TARNWELL_DEV_MODE", " Yes ");
    ServeSpawn s;
    s.dev_mode = true;
    auto env = opencode_serve_env(app, s);
    ASSERT_TRUE(env.ok()) << env.error();
    // Every folder handed to the child in this mode lies below this one, which keeps a development
    // run out of the user's real home and XDG folders.
    fs::path d = *app.app_data_dir() / "tarnwell-dev-data";
    EXPECT_EQ(env->get("TARNWELL_DEV_MODE"), "1");
    EXPECT_EQ(env->get("HOME"), (d / "home").string());
    EXPECT_EQ(env->get("OPENCODE_TEST_HOME"), (d / "home").string());
    EXPECT_EQ(env->get("XDG_CONFIG_HOME"), (d / "xdg/config").string());
    EXPECT_EQ(env->get("XDG_DATA_HOME"), (d / "xdg/data").string());
    EXPECT_EQ(env->get("XDG_CACHE_HOME"), (d / "xdg/cache").string());
    EXPECT_EQ(env->get("XDG_STATE_HOME"), (d / "xdg/state").string());
    EXPECT_EQ(env->get("OPENCODE_CONFIG_DIR"), (d / "config/opencode").string());
    // The test creates none of these, so building the environment has to. The last entry,
    // xdg/data/opencode, has no variable of its own and is checked only here.
    for (auto rel : {"home", "xdg/config", "xdg/data", "xdg/cache", "xdg/state", "config/opencode", "xdg/data/opencode"}) {
        EXPECT_TRUE(fs::is_directory(d / rel)) << rel;
    }
}

}  // namespace
}  // namespace corvina::engine
