// reset_opencode_cache, reset_tarnwell_state and the full wipe under a
// private HOME/XDG tree: what each removes (checked to lie inside the tree
// before anything runs), the removal guard, failures that keep the
// application running, and the wipe's exit code.
#include "opencode/removal.h"
#include "opencode/resets.h"
#include "opencode_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::ScopedEnv;

// A private HOME and XDG tree, with every folder a reset may remove filled
// and a sibling beside each that must survive.
class Resets : public ::testing::Test {
protected:
    // `app` is a member and so exists before these variables are set; the tests therefore rely on
    // folders being looked up when a command runs. The last four variables are cleared so that a
    // value from the user's shell can't point a removal outside the private tree.
    void SetUp() override {
        root = testing::fresh_dir("resets");
        home = root / "home";
        const std::vector<std::pair<const char*, fs::path>> vars = {
            {"HOME", home},
            {"XDG_CACHE_HOME", root / "xcache"},
            {"XDG_CONFIG_HOME", root / "xconfig"},
            {"XDG_DATA_HOME", root / "xdata"},
            {"XDG_STATE_HOME", root / "xstate"},
        };
        for (auto& [var, dir] : vars) env.emplace_back(std::make_unique<ScopedEnv>(var, dir.c_str()));
        env.emplace_back(std::make_unique<ScopedEnv>("TARNWELL_DATA_DIR", nullptr));
        env.emplace_back(std::make_unique<ScopedEnv>("TARNWELL_DEV_MODE", nullptr));
        env.emplace_back(std::make_unique<ScopedEnv>("LOCALAPPDATA", nullptr));
        env.emplace_back(std::make_unique<ScopedEnv>("APPDATA", nullptr));
    }
    // Every folder is checked to lie under `root` before anything is written to it. The sibling's
    // name is the folder's own name plus a suffix, so a removal that matched by text prefix would
    // take the sibling too and be noticed.
    void fill(const std::vector<fs::path>& dirs) {
        for (auto& d : dirs) {
            ASSERT_TRUE(inside_root(d)) << d;
            testing::write_file(d / "content" / "file", "x");
            testing::write_file(fs::path(d.string() + "-sibling") / "file", "keep");
        }
    }
    // The check works on the text of the path: ".." is folded away first, but links are not
    // followed. A path outside gives a relative path starting with "..", and a relative `p` can't
    // be related to the absolute root and gives an empty one; both are refused.
    bool inside_root(const fs::path& p) {
        auto rel = p.lexically_normal().lexically_relative(root);
        return !rel.empty() && *rel.begin() != "..";
    }
    const std::string id = "com.quorvex.corvina";
    HeadlessApp app;
    fs::path root, home;
    // Holding the overrides here keeps them in force through the whole test body. As the last
    // member it is destroyed first, before the folders' paths and `app`.
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(Resets, CacheReset) {
    auto dirs = opencode::opencode_cache_dirs();
    // The XDG folder comes before the one under HOME, and the answers below list the paths in that
    // order.
    ASSERT_EQ(dirs, (std::vector<fs::path>{root / "xcache/opencode", home / ".cache/opencode"}));
    auto a = call(app, "reset_opencode_cache", json::object());
    // Nothing has been filled yet, so both folders are reported as missing, which is not an error.
    EXPECT_EQ(a.body, (json{{"removed", json::array()},
                            {"missing", {(root / "xcache/opencode").string(), (home / ".cache/opencode").string()}},
                            {"errors", json::array()}}));
    fill(dirs);
    a = call(app, "reset_opencode_cache", json::object());
    EXPECT_EQ(a.body["removed"], (json{(root / "xcache/opencode").string(), (home / ".cache/opencode").string()}));
    for (auto& d : dirs) {
        EXPECT_FALSE(fs::exists(d));
        EXPECT_TRUE(fs::exists(d.string() + "-sibling"));
    }
    // The home folder's own cache named twice is handled once.
    ScopedEnv same("XDG_CACHE_HOME", (home / ".cache").c_str());
    // Listed twice, the folder would be removed once and then also reported as missing.
    EXPECT_EQ(opencode::opencode_cache_dirs(), (std::vector<fs::path>{home / ".cache/opencode"}));
}

TEST_F(Resets, GuardRefusesDangerousTargets) {
    fs::path up = root / "link-up";
    // The home folder has to exist for `up / "home"` to lead to it through the link.
    fs::create_directories(home);
    fs::create_directory_symlink(root, up);
    // The root is refused because it contains the home folder. "homer" is allowed because whole
    // path components are compared: as plain text it does start with the home folder's path.
    struct Case {
        fs::path target;
        std::string reason;  // empty: allowed
    } cases[] = {
        {"relative/opencode", "it is not an absolute path"},
        {"/", "it is the root folder"},
        {"/tmp/..", "it is the root folder"},
        {home, "it is the home folder or holds it"},
        {home.string() + "/", "it is the home folder or holds it"},
        {home / "sub" / "..", "it is the home folder or holds it"},
        {root, "it is the home folder or holds it"},
        {up / "home", "it is the home folder or holds it"},  // the home folder through a link
        {home / ".cache" / "opencode", ""},
        {root / "homer", ""},  // a sibling whose name begins with the home folder's
    };
    for (auto& c : cases) {
        auto r = opencode::check_removal_target(c.target);
        if (c.reason.empty()) {
            EXPECT_TRUE(r.ok()) << c.target << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.target;
            // The message repeats the target as it was given, so "/tmp/.." appears unchanged
            // although it was judged as "/".
            EXPECT_EQ(r.error(), "Refusing to remove " + c.target.string() + ": " + c.reason);
        }
    }
    // An orchestrator data folder that is the home folder is refused before
    // anything is stopped or removed.
    ScopedEnv data_dir("TARNWELL_DATA_DIR", home.c_str());
    // The cache folder comes before the orchestrator's folder in the removal order. If targets
    // were checked one at a time while removing, it would be gone before the refusal.
    fill({root / "xcache" / id});
    auto a = call(app, "reset_tarnwell_state", {{"mode", "all"}});
    EXPECT_EQ(a.body, "Refusing to remove " + home.string() + ": it is the home folder or holds it");
    EXPECT_TRUE(fs::exists(root / "xcache" / id / "content/file"));
}

TEST_F(Resets, TarnwellStateModes) {
    fs::path cache = root / "xcache" / id, config = root / "xconfig" / id, data = root / "xdata" / id;
    fs::path orch = home / ".tarnwell/tarnwell-orchestrator";
    auto targets = opencode::tarnwell_state_targets(app, true);
    ASSERT_TRUE(targets.ok());
    // The orchestrator's folder is last in the list, and it is the one that the onboarding mode
    // leaves alone.
    EXPECT_EQ(*targets, (std::vector<fs::path>{cache, config, data, orch}));  // local data and data coincide
    fill(*targets);

    // The mode is compared with its case, and a wrong one is refused before anything is removed.
    auto a = call(app, "reset_tarnwell_state", {{"mode", "All"}});
    EXPECT_EQ(a.body, "mode must be 'onboarding' or 'all'");
    EXPECT_TRUE(fs::exists(cache / "content/file"));

    a = call(app, "reset_tarnwell_state", {{"mode", "onboarding"}});
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body, (json{{"removed", {cache.string(), config.string(), data.string()}},
                            {"missing", json::array()}, {"errors", json::array()}}));
    EXPECT_TRUE(fs::exists(orch / "content/file"));

    // The first three folders went with the onboarding reset, so they now count as missing, and a
    // repeated reset still succeeds.
    a = call(app, "reset_tarnwell_state", {{"mode", "all"}});
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body["removed"], (json{orch.string()}));
    EXPECT_EQ(a.body["missing"], (json{cache.string(), config.string(), data.string()}));
    for (auto& t : *targets) EXPECT_TRUE(fs::exists(t.string() + "-sibling"));
    EXPECT_FALSE(app.exit_code.has_value());
}

TEST_F(Resets, WipeRemovesExactlyTheListedFoldersAndLeavesTheExitToThePage) {
    fs::path welcome = home / "Corvina/Welcome/.opencode/tarnwell.json";
    // The flag says whether OpenCode's own folders are left out; the development mode test below
    // passes true and finds none of them.
    auto targets = opencode::wipe_targets(app, false);
    ASSERT_TRUE(targets.ok());
    std::vector<fs::path> want = {
        root / "xcache" / id, root / "xconfig" / id, root / "xdata" / id, home / ".tarnwell/tarnwell-orchestrator",
        welcome,
        // The companions' own folders: the Tarnwell server's data (messaging secrets, scheduler) and the router's.
        root / "xdata/tarnwell-server", home / ".local/share/tarnwell-server", root / "xconfig/relaywick",
        home / ".config/relaywick", root / "xstate/relaywick", home / ".local/state/relaywick",
        root / "xconfig/opencode", root / "xdata/opencode", root / "xstate/opencode",
        root / "xcache/opencode", home / ".cache/opencode", home / ".config/opencode", home / ".local/share/opencode",
        home / ".local/state/opencode"};
    EXPECT_EQ(*targets, want);
    std::vector<fs::path> folders(want.begin(), want.end());
    // Entry 4 is `welcome`, which is a file, and `fill` would make a folder of it. The index
    // depends on the order of `want`, so an entry added before it means changing this number.
    folders.erase(folders.begin() + 4);
    fill(folders);
    testing::write_file(welcome, "{}");
    // Only the one file of the Welcome project is listed, so a note beside its folder has to stay.
    testing::write_file(home / "Corvina/Welcome/notes.md", "keep");

    std::set<std::string> before;
    for (auto& p : fs::recursive_directory_iterator(root)) before.insert(p.path().string());
    // This file is written after the snapshot, so it and its folder are added to `before` by hand.
    // It lies deep in a listed folder, which has to go with all it holds.
    testing::write_file(root / "xdata/tarnwell-server/relaywick/ws_1.json", R"({"identities": {"feishu": [{"appSecret": "s"}]}})");
    before.insert((root / "xdata/tarnwell-server/relaywick").string());
    before.insert((root / "xdata/tarnwell-server/relaywick/ws_1.json").string());
    auto a = call(app, "nuke_tarnwell_and_opencode_config_and_exit", json::object());
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body["errors"], json::array());
    // Every listed path was created above, so each must be counted as removed and none as missing.
    EXPECT_EQ(a.body["removed"].size(), want.size()) << a.body.dump();
    // The page ends the application once it cleared its own storage.
    EXPECT_FALSE(app.exit_code.has_value());
    // Exactly the listed paths (and what they held) are gone.
    for (auto& p : before) {
        // The added "/" keeps "opencode-sibling" from counting as part of "opencode".
        bool listed = std::any_of(want.begin(), want.end(), [&](const fs::path& t) {
            return p == t.string() || p.rfind(t.string() + "/", 0) == 0;
        });
        // The check works both ways: a listed path that stayed fails, and so does an unlisted one
        // that went, such as a parent folder or a sibling.
        EXPECT_EQ(fs::exists(fs::symlink_status(p)), !listed) << p;
    }
}

TEST_F(Resets, WipeInDevelopmentModeKeepsOpencodeFolders) {
    // The value is accepted with spaces around it and with a capital letter.
    ScopedEnv dev("TARNWELL_DEV_MODE", " Yes ");
    auto targets = opencode::wipe_targets(app, true);
    ASSERT_TRUE(targets.ok());
    for (auto& t : *targets) EXPECT_NE(t.filename(), "opencode") << t;
    fill({root / "xconfig/opencode", home / ".config/opencode", root / "xdata" / id});
    // The command takes no flag and has to find the development mode in the environment by itself,
    // while the call above was told directly.
    ASSERT_TRUE(call(app, "nuke_tarnwell_and_opencode_config_and_exit", json::object()).ok);
    EXPECT_TRUE(fs::exists(root / "xconfig/opencode/content/file"));
    EXPECT_TRUE(fs::exists(home / ".config/opencode/content/file"));
    EXPECT_FALSE(fs::exists(root / "xdata" / id));
}

TEST_F(Resets, AFailedRemovalIsReportedAndTheApplicationKeepsRunning) {
    // A file of /proc cannot be removed by anyone, root included: as the
    // orchestrator's data folder it makes the fourth removal of the wipe fail.
    ScopedEnv data_dir("TARNWELL_DATA_DIR", "/proc/self/comm");
    auto targets = opencode::wipe_targets(app, false);
    ASSERT_TRUE(targets.ok());
    // The targets are checked before the wipe runs, so an unexpected path stops the test while
    // nothing has been removed.
    for (auto& t : *targets) ASSERT_TRUE(inside_root(t) || t == "/proc/self/comm") << t;
    fs::path cache = root / "xcache" / id, config = root / "xconfig" / id;
    // The first three folders come before the failing target and the OpenCode folder comes after
    // it, which shows both what was done and where the wipe stopped.
    fill({cache, config, root / "xdata" / id, root / "xconfig/opencode"});
    auto a = call(app, "nuke_tarnwell_and_opencode_config_and_exit", json::object());
    ASSERT_FALSE(a.ok);
    std::string text = a.body, data = (root / "xdata" / id).string();
    EXPECT_EQ(text.rfind("Failed to remove file /proc/self/comm: ", 0), 0u) << text;
    std::string removed = ". Removed before it: " + cache.string() + ", " + config.string() + ", " + data + ".";
    // Only the start and the end of the text are fixed, as the system's reason stands between
    // them. The length is compared first because the subtraction is unsigned and would wrap around
    // on a shorter text.
    EXPECT_TRUE(text.size() > removed.size() && text.compare(text.size() - removed.size(), removed.size(), removed) == 0)
        << text;
    EXPECT_FALSE(app.exit_code.has_value());
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(root / "xconfig/opencode/content/file")) << "nothing after the failure is touched";
}

TEST_F(Resets, LinksAreRemovedAsLinks) {
    // The folder lies inside the private tree but is no target of the reset, so only following the
    // link could empty it.
    fs::path outside = root / "outside-cache";
    testing::write_file(outside / "keep", "keep");
    fs::create_directories(root / "xcache");
    fs::create_directory_symlink(outside, root / "xcache/opencode");
    auto a = call(app, "reset_opencode_cache", json::object());
    // Braces around a single string make a JSON array of one element. The cache folder under HOME
    // was never created, so it is not among the removed.
    EXPECT_EQ(a.body["removed"], (json{(root / "xcache/opencode").string()}));
    // `symlink_status` looks at the link itself, so the result does not depend on the folder it
    // points at.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "xcache/opencode")));
    EXPECT_EQ(testing::read_file(outside / "keep"), "keep");
}

}  // namespace
}  // namespace corvina
