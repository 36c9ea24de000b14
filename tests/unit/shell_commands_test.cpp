// Build, updater-environment and window commands; the exit handler; the
// second-launch filter; the asset lookup.
#include "lib/app_config.h"
#include "lib/assets.h"
#include "lib/deep_links.h"
#include "lib/dispatch.h"
#include "lib/lifecycle.h"
#include "engine/manager.h"
#include "engine/start.h"
#include "orchestrator/manager.h"
#include "relaywick/manager.h"
#include "support/test_env.h"
#include "tarnwell_server/manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include <zstd.h>

namespace corvina {
namespace {

namespace fs = std::filesystem;

TEST(AppBuildInfo, ReportsVersionBuildValuesAndDevModeReadAnew) {
    HeadlessApp app;
    struct Case {
        const char* env;
        bool want;
    } cases[] = {{" TRUE ", true}, {"on", true}, {"Yes", true}, {"1", true},
                 {"2", false},     {"y", false}, {"", false},     {nullptr, false}};
    for (auto& c : cases) {
        if (c.env) ::setenv("TARNWELL_DEV_MODE", c.env, 1); else ::unsetenv("TARNWELL_DEV_MODE");
        auto r = dispatch_and_wait(app, "app_build_info", json::object());
        ASSERT_TRUE(r.ok);
        auto j = json::parse(r.body);
        EXPECT_EQ(j["tarnwellDevMode"], c.want) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(j["version"], "0.11.199");
        ASSERT_TRUE(j["buildEpoch"].is_string());
        EXPECT_TRUE(std::regex_match(j["buildEpoch"].get<std::string>(), std::regex("[0-9]{10}")));
        if (!j["gitSha"].is_null()) {
            EXPECT_TRUE(std::regex_match(j["gitSha"].get<std::string>(), std::regex("[0-9a-f]{40}")));
        }
    }
    ::unsetenv("TARNWELL_DEV_MODE");
}

class FakeExeApp : public HeadlessApp {
public:
    std::optional<fs::path> exe;
    std::optional<fs::path> executable_path() override { return exe; }
};

TEST(UpdaterEnvironment, DiskImageAndBundlePathTable) {
    struct Case {
        std::optional<std::string> exe;
        bool supported;
        json bundle;
    } cases[] = {
        {"/opt/corvina/bin/corvina", true, "/opt"},
        {"/a/b/corvina", true, "/"},
        {"/a/corvina", true, nullptr},
        {"/Volumes/Corvina/Corvina.app/Contents/MacOS/corvina", false, "/Volumes/Corvina/Corvina.app"},
        {"/private/var/AppTranslocation/x/y/corvina", false, "/private/var/AppTranslocation"},
        {std::nullopt, true, nullptr},
    };
    for (auto& c : cases) {
        FakeExeApp app;
        if (c.exe) app.exe = fs::path(*c.exe);
        auto r = dispatch_and_wait(app, "updater_environment", json::object());
        ASSERT_TRUE(r.ok);
        auto j = json::parse(r.body);
        EXPECT_EQ(j["supported"], c.supported) << c.exe.value_or("none");
        EXPECT_EQ(j["appBundlePath"], c.bundle) << c.exe.value_or("none");
        EXPECT_EQ(j["executablePath"], c.exe ? json(*c.exe) : json(nullptr));
        EXPECT_EQ(j["reason"].is_null(), c.supported);
    }
}

TEST(SetWindowDecorations, WithoutWindowFails) {
    HeadlessApp app;
    auto r = dispatch_and_wait(app, "set_window_decorations", {{"decorations", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Main window not found");
}

TEST(SecondLaunch, AcceptedLinksInOrderTrimmed) {
    struct Case {
        std::vector<std::string> args;
        std::optional<json> want;
    } cases[] = {
        {{"corvina", "  corvina://a  ", "HTTPS://b", "file:///c", "http://d"}, json{"corvina://a", "http://d"}},
        {{"https://program-path"}, std::nullopt},
        {{"corvina"}, std::nullopt},
        {{"corvina", "corvina:no-slashes", "mailto:x"}, std::nullopt},
        {{"corvina", "corvina-dev://x", "https://y"}, json{"corvina-dev://x", "https://y"}},
    };
    for (auto& c : cases) {
        HeadlessApp app;
        std::vector<json> seen;
        app.add_listener([&](const std::string& event, const json& payload) {
            EXPECT_EQ(event, "corvina:deep-link-native");
            seen.push_back(payload);
        });
        handle_second_instance(app, c.args, "/");
        if (c.want) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], *c.want);
            ASSERT_EQ(app.webview_events.size(), 1u);
            EXPECT_EQ(json::parse(app.webview_events[0].second), *c.want);
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

TEST(EmitJsonEvent, RejectsBadNames) {
    HeadlessApp app;
    EXPECT_FALSE(emit_json_event(app, "bad name", json::object()).ok());
    EXPECT_FALSE(emit_json_event(app, "", json::object()).ok());
    EXPECT_TRUE(emit_json_event(app, "corvina://reload-required", json::object()).ok());
}

struct FakeChild : ChildProcess {
    int* kills;
    explicit FakeChild(int* k) : kills(k) {}
    uint32_t pid() const override { return 4242; }
    bool kill() override { ++*kills; return true; }
    bool has_exited() override { return false; }
};

TEST(ExitHandler, StopsEveryCompanionAndSkipsPoisonedOnes) {
    auto orch_dir = testing::fresh_dir("orch");
    ::setenv("TARNWELL_DATA_DIR", orch_dir.c_str(), 1);
    testing::write_file(orch_dir / "tarnwell-orchestrator-auth.json", "{}");
    HeadlessApp app;
    int kills = 0;
    {
        auto e = app.states().get<engine::EngineManager>()->lock();
        e->child = std::make_unique<FakeChild>(&kills);
        e->opencode_password = "secret";
        e.poison();
    }
    {
        auto t = app.states().get<tarnwell_server::TarnwellServerManager>()->lock();
        t->child = std::make_unique<FakeChild>(&kills);
    }
    {
        auto r = app.states().get<relaywick::RelaywickManager>()->lock();
        r->child = std::make_unique<FakeChild>(&kills);
    }
    on_run_event(app, RunEvent::other);
    EXPECT_EQ(kills, 0);
    on_run_event(app, RunEvent::exit_requested);
    on_run_event(app, RunEvent::exit);
    EXPECT_EQ(kills, 2);  // the poisoned engine keeps its child
    EXPECT_FALSE(fs::exists(orch_dir / "tarnwell-orchestrator-auth.json"));
    auto gen = app.states().get<relaywick::RelaywickManager>()->lock()->restart.generation;
    EXPECT_EQ(gen, 2u);  // each pass advances the generation
    ::unsetenv("TARNWELL_DATA_DIR");
}

// Once the exit began, a start that reaches its manager after the exit's stop
// of it would leave a child behind: every start is refused instead.
TEST(ExitHandler, NothingStartsOnceTheExitBegan) {
    fs::path root = testing::fresh_dir("after-exit");
    ::setenv("TARNWELL_DATA_DIR", (root / "orchestrator").c_str(), 1);
    HeadlessApp app;
    EXPECT_FALSE(app.exiting().raised());
    on_run_event(app, RunEvent::ready);
    EXPECT_FALSE(app.exiting().raised());
    on_run_event(app, RunEvent::exit_requested);
    EXPECT_TRUE(app.exiting().raised());
    const std::string project = (root / "project").string();
    fs::create_directories(project);
    struct Case {
        const char* command;
        json args;
    } cases[] = {
        {"engine_start", {{"projectDir", project}, {"runtime", "direct"}}},
        {"engine_start", {{"projectDir", project}}},
        {"tarnwell_server_restart", json::object()},
        {"relaywick_start", {{"workspacePath", project}}},
    };
    for (auto& c : cases) {
        auto r = dispatch_and_wait(app, c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.body, "Corvina is exiting") << c.command << " " << c.args.dump();
    }
    EXPECT_FALSE(app.states().get<engine::EngineManager>()->lock()->child);
    EXPECT_FALSE(app.states().get<tarnwell_server::TarnwellServerManager>()->lock()->child);
    EXPECT_FALSE(app.states().get<relaywick::RelaywickManager>()->lock()->child);
    on_run_event(app, RunEvent::exit);  // ends whatever a failing start left
    ::unsetenv("TARNWELL_DATA_DIR");
}

TEST(AssetTable, LookupTable) {
    const std::string page = "<html>", script = "export{}", logo = "<svg/>";
    AssetTable table({{"/index.html", page, mime_for_path("/index.html")},
                      {"/assets/index-abc.js", script, mime_for_path("/assets/index-abc.js")},
                      {"/tarnwell-logo.svg", logo, mime_for_path("x.svg")},
                      {"/tarnwell-logo-square.svg", logo, mime_for_path("x.svg")},
                      {"/docs/index.html", "docs", mime_for_path("x.html")},
                      {"/about.html", "about", mime_for_path("x.html")}});
    struct Case {
        const char* request;
        const char* want_path;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/session/ses_123", "/index.html"},
        {"/settings/general/", "/index.html"},
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        {"/assets/missing.js", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/tarnwell-logo-square.svg", "/tarnwell-logo-square.svg"},
    };
    for (auto& c : cases) {
        auto a = table.resolve(c.request);
        ASSERT_NE(a, nullptr) << c.request;
        EXPECT_EQ(a->path, c.want_path) << c.request;
    }
    EXPECT_EQ(table.resolve("/assets/missing.js")->mime, "text/html; charset=utf-8");
    EXPECT_EQ(table.resolve("/assets/index-abc.js")->mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(table.find("tarnwell-logo.svg")->data, table.find("/tarnwell-logo-square.svg")->data);
}

// The embedded build is stored as zstd frames; a request must get the
// file's own bytes, and a damaged frame an error rather than wrong bytes.
TEST(AssetTable, DecodesStoredFiles) {
    std::string script(200000, '\0');
    for (size_t i = 0; i < script.size(); ++i) script[i] = static_cast<char>("export const a=1;\n"[i % 18] ^ (i / 997));
    std::string frame(ZSTD_compressBound(script.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), script.data(), script.size(), 3));
    ASSERT_LT(frame.size(), script.size());
    struct Case {
        const char* what;
        Asset asset;
        std::optional<std::string> want;  // nothing: an error
    } cases[] = {
        {"compressed", {"/a.js", frame, "text/javascript", AssetEncoding::zstd, script.size()}, script},
        {"stored as is", {"/b.js", script, "text/javascript"}, script},
        {"empty", {"/index.html", "", "text/html", AssetEncoding::zstd, 0}, std::string()},
        {"truncated frame", {"/a.js", std::string_view(frame).substr(0, frame.size() / 2), "", AssetEncoding::zstd,
                             script.size()}, std::nullopt},
        {"shorter than recorded", {"/a.js", frame, "", AssetEncoding::zstd, script.size() + 1}, std::nullopt},
        {"longer than recorded", {"/a.js", frame, "", AssetEncoding::zstd, script.size() - 1}, std::nullopt},
        {"not a frame", {"/a.js", script, "", AssetEncoding::zstd, script.size()}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = decode_asset(c.asset);
        if (!c.want) {
            EXPECT_FALSE(got.ok()) << c.what;
            continue;
        }
        ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
        EXPECT_TRUE(*got == *c.want) << c.what;
    }
}

// The sources of one directive of a policy.
static std::vector<std::string> policy_sources(const std::string& policy, const std::string& name) {
    auto at = policy.find(name + " ");
    EXPECT_NE(at, std::string::npos) << name;
    if (at == std::string::npos) return {};
    size_t from = at + name.size() + 1;
    std::string directive = policy.substr(from, policy.find(';', at) - from);
    std::vector<std::string> sources;
    std::istringstream in(directive);
    for (std::string s; in >> s;) sources.push_back(s);
    return sources;
}

// The page may connect to its own origin, local files, data and blob URLs
// and the engine's addresses; nothing else.
TEST(AppConfig, PolicyConnectsToExactlyTheEngineAddresses) {
    auto connect_sources = [](const std::string& policy) { return policy_sources(policy, "connect-src"); };
    using V = std::vector<std::string>;
    EXPECT_EQ(connect_sources(config::content_security_policy({"http://127.0.0.1:41234", "http://127.0.0.1:41240"})),
              (V{"'self'", "corvina-asset:", "data:", "blob:", "http://127.0.0.1:41234", "http://127.0.0.1:41240"}));
    EXPECT_EQ(connect_sources(config::content_security_policy()), (V{"'self'", "corvina-asset:", "data:", "blob:"}));
    // Only connect-src changes.
    auto with = config::content_security_policy({"http://127.0.0.1:41234"});
    EXPECT_EQ(with.find("http://127.0.0.1:41234"), with.rfind("http://127.0.0.1:41234"));
}

// An image address written into a reply never loads by itself: images come
// only from the application, local files and the data/blob URLs the page makes.
TEST(AppConfig, PolicyLoadsNoRemoteImage) {
    using V = std::vector<std::string>;
    auto policy = config::content_security_policy({"http://127.0.0.1:41234"});
    EXPECT_EQ(policy_sources(policy, "img-src"), (V{"'self'", "data:", "blob:", "corvina-asset:"}));
    EXPECT_EQ(policy_sources(policy, "default-src"), (V{"'self'"}));
}

// Each engine start takes the next of the page's direct addresses, so a new
// engine never answers at the address of the one before.
TEST(EnginePorts, StartsTakeTheDirectAddressesInTurn) {
    const auto& ports = engine::engine_ports();
    ASSERT_GE(ports.size(), 2u);
    auto origins = engine::direct_engine_origins();
    ASSERT_EQ(origins.size(), ports.size());
    EXPECT_EQ(origins[0], "http://127.0.0.1:" + std::to_string(ports[0]));
    auto first = engine::claim_engine_port();
    auto second = engine::claim_engine_port();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_NE(std::find(ports.begin(), ports.end(), *second), ports.end());
}

}  // namespace
}  // namespace corvina
