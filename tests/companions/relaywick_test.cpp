// The relaywick stand-in: serve + health, status, config set, version and
// the busy-port failure.
#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace companion_test {
namespace {

// Drives the relaywick program from outside, as a separate process, and judges it by exit codes,
// output streams, HTTP replies and the files it leaves. A long-running serve is held by Program,
// while short commands go through run, which hands back status, out and err. The tests build their
// own Sandbox, and the environment taken from it is what links separate runs: a later status finds
// what an earlier serve or config set wrote under the same root.
std::string relaywick() { return sidecar("relaywick"); }

// Sets the health port through the environment, so the test knows where to poll before the process
// has printed anything.
companion::Environment router_env(const Sandbox& box, int port) {
    auto env = box.env();
    companion::env_set(env, "RELAYWICK_HEALTH_PORT", std::to_string(port));
    return env;
}

TEST(Relaywick, ServeAnswersHealthAndStatusReportsTheRunningRouter) {
    Sandbox box("rw-serve");
    int port = free_port();
    auto workspace = box.dir("ws");
    auto env = router_env(box, port);
    Program router(box, relaywick(), {"serve", workspace.string(), "--opencode-url", "http://127.0.0.1:9/base"}, env,
                   workspace.string());
    // The router starts in its own process and needs time before it listens. The assertion ends
    // the test here, since a request to a router that never came up would give no response to
    // read.
    ASSERT_TRUE(wait_healthy(port)) << router.err();

    auto res = client(port)->Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    json health = parse(res->body);
    EXPECT_EQ(health["ok"], true);
    EXPECT_EQ(health["healthPort"], port);
    EXPECT_EQ(health["opencode"]["url"], "http://127.0.0.1:9/base");
    EXPECT_EQ(health["opencode"]["directory"], workspace.string());

    auto status = run(box, relaywick(), {"status", "--json"}, env);
    ASSERT_EQ(status.status, 0) << status.err;
    json report = parse(status.out);
    // Comparing the whole key list makes an added field fail as well as a dropped one. The
    // expected names are in alphabetical order, so a new one goes in its sorted place.
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"config", "healthPort", "opencode", "running", "slack", "telegram"}));
    EXPECT_EQ(report["running"], true);
    EXPECT_EQ(report["healthPort"], port);
    EXPECT_EQ(report["opencode"]["url"], "http://127.0.0.1:9/base");
    EXPECT_EQ(report["opencode"]["directory"], workspace.string());
    EXPECT_EQ(report["config"], (box.root() / "config" / "relaywick" / "config.json").string());

    EXPECT_EQ(router.stop(), 0) << "SIGTERM is an orderly end";
    // With the router gone, the same command and environment must still print a JSON report, now
    // with running false.
    auto after = run(box, relaywick(), {"status", "--json"}, env);
    EXPECT_EQ(parse(after.out)["running"], false);
    // An orderly end removes the runtime file; a leftover would describe a process that no longer
    // exists.
    EXPECT_FALSE(fs::exists(box.root() / "state" / "relaywick" / "runtime.json"));
}

TEST(Relaywick, BusyHealthPortFailsWithAddressInUse) {
    Sandbox box("rw-busy");
    // The test itself occupies a port. The zeroed address leaves the port at 0, so the kernel
    // picks a free one, and getsockname then writes the real number back into addr.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);

    // The socket is closed only after run returns; closing it sooner would free the port and let
    // serve start.
    auto result = run(box, relaywick(), {"serve", box.dir("ws").string()}, router_env(box, port));
    ::close(fd);
    // A failure while starting gives 1, which keeps it apart from the 2 given for command line
    // errors.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("address already in use"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("EADDRINUSE"), std::string::npos) << result.err;
}

TEST(Relaywick, ConfigSetPersistsValidValuesAndRefusesBadOnes) {
    Sandbox box("rw-config");
    auto env = box.env();
    struct Case {
        std::string key, value;
        bool ok;
    };
    // Accepted values come first, so the refused ones meet a file with content to damage. A port
    // of 70000 is above the 65535 limit, and the second healthPort and opencode.url rows also show
    // that a bad value does not replace a good one.
    const Case cases[] = {
        {"healthPort", "4123", true},
        {"opencode.url", "http://127.0.0.1:4096", true},
        {"opencode.directory", "/some dir/with spaces", true},
        {"telegram.token", "tg-secret", true},
        {"slack.work.botToken", "xoxb-1", true},
        {"slack.work.enabled", "off", true},
        {"healthPort", "70000", false},
        {"opencode.url", "ftp://nope", false},
        {"telegram.enabled", "maybe", false},
        {"unknown.key", "1", false},
        {"slack.bad/id.botToken", "x", false},
    };
    fs::path config = box.root() / "config" / "relaywick" / "config.json";
    for (const auto& c : cases) {
        std::string before = read_text(config);
        auto r = run(box, relaywick(), {"config", "set", c.key, c.value}, env);
        EXPECT_EQ(r.status == 0, c.ok) << c.key << "=" << c.value << ": " << r.err;
        if (!c.ok) {
            EXPECT_EQ(read_text(config), before) << "a refused value changes nothing: " << c.key;
            EXPECT_FALSE(r.err.empty());
        }
    }
    // Text arguments are stored with their proper types: "4123" becomes a number and "off" becomes
    // false. The two slack.work keys land in one list entry whose id is the middle part of the
    // key.
    json saved = parse(read_text(config));
    EXPECT_EQ(saved["healthPort"], 4123);
    EXPECT_EQ(saved["opencode"]["url"], "http://127.0.0.1:4096");
    EXPECT_EQ(saved["opencode"]["directory"], "/some dir/with spaces");
    EXPECT_EQ(saved["telegram"][0]["token"], "tg-secret");
    EXPECT_EQ(saved["slack"][0]["id"], "work");
    EXPECT_EQ(saved["slack"][0]["enabled"], false);
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::others_read, fs::perms::none);
    EXPECT_EQ(fs::status(config.parent_path()).permissions() & fs::perms::mask, fs::perms::owner_all) << "the folder of the tokens is private";

    // This environment sets no health port, so the 4123 reported below comes from the saved
    // config.
    auto status = run(box, relaywick(), {"status", "--json"}, env);
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out.find("tg-secret"), std::string::npos) << "status never prints channel tokens";
    json report = parse(status.out);
    EXPECT_EQ(report["healthPort"], 4123);
    EXPECT_EQ(report["running"], false);
    EXPECT_EQ(report["telegram"][0]["configured"], true);
    // Only botToken was set for this identity, so it counts as not configured.
    EXPECT_EQ(report["slack"][0]["configured"], false) << "a Slack identity needs both tokens";
}

TEST(Relaywick, VersionAndCommandLineErrors) {
    Sandbox box("rw-cli");
    auto version = run(box, relaywick(), {"--version"}, box.env());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(CORVINA_COMPANION_VERSION) + "\n");

    // In order: no workspace, a workspace that does not exist, an unknown option and an unknown
    // command. Each list needs at least one word, as the failure message reads args.back().
    const std::vector<std::vector<std::string>> bad = {
        {"serve"},
        {"serve", (box.root() / "missing").string()},
        {"serve", box.dir("ws").string(), "--port", "1"},
        {"frobnicate"},
    };
    for (const auto& args : bad) {
        auto r = run(box, relaywick(), args, router_env(box, free_port()));
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
}  // namespace companion_test
