// The small shared pieces of child handling: output tails and UTF-8, the
// child PATH, the DNS-order variables, user folders, companion folders and
// free ports.
#include "scoped_env.h"
#include "support/test_env.h"
#include "util/child_env.h"
#include "util/env.h"
#include "util/ports.h"
#include "util/process.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace corvina {
namespace {

namespace fs = std::filesystem;

using testing::ScopedCwd;
using testing::ScopedEnv;

// The text is appended whole each time, so a multi-byte character is never split between two
// copies.
std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The limit counts characters, while the size of the string is in bytes. The 9000-byte text holds
// only 3000 characters, so a limit of 8000 gives it back whole. "h\xC3\xA9llo" is five characters
// in six bytes: a limit of 4 drops just the "h" and keeps both bytes of the accented letter, and a
// limit of 3 drops both bytes together.
TEST(TailChars, CountsCharactersNotBytes) {
    std::string three_byte = repeat("\xE2\x82\xAC", 3000);  // 9000 bytes, 3000 characters
    // One character over the limit of 8000, so exactly the leading "x" has to go.
    std::string ascii = "x" + repeat("a", 8000);
    struct Case {
        std::string in;
        size_t limit;
        std::string want;
    } cases[] = {
        {three_byte, 8000, three_byte},
        {ascii, 8000, repeat("a", 8000)},
        {"h\xC3\xA9llo", 3, "llo"},
        {"h\xC3\xA9llo", 4, "\xC3\xA9llo"},
        {"", 5, ""},
        {"abc", 0, ""},
    };
    for (auto& c : cases) EXPECT_EQ(tail_chars(c.in, c.limit), c.want) << c.in.size() << "/" << c.limit;
}

// Bytes that cannot be decoded become U+FFFD, written here as EF BF BD. A sequence that was valid
// until the text ended gives one replacement. In the overlong form and the surrogate the second
// byte may not follow the first, so each byte is replaced on its own: two and three replacements.
TEST(Utf8, LossyDecodingAndCompletePrefix) {
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},           // cut sequence at the end: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.want);
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80 ok"));
    EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));
    // The result is a count of bytes from the start that can be decoded now. The three bytes after
    // "ab" may still become a four-byte character when more output arrives, so only 2 are given.
    EXPECT_EQ(complete_utf8_prefix("ab\xF0\x9F\x98"), 2u);  // waits for the last byte
    // Two ASCII bytes and one finished three-byte character: all 5 count.
    EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82\xAC"), 5u);
    EXPECT_EQ(complete_utf8_prefix("ab\xFF"), 3u);          // invalid: nothing to wait for
    EXPECT_EQ(complete_utf8_prefix(""), 0u);
}

// HOME is asked first, then USERPROFILE. A value of only spaces counts as blank and passes the
// choice on, but the trimming serves that test alone: " /h " is returned with its spaces. When
// neither variable is usable there is no folder at all, not an empty path.
TEST(HomeDir, HomeThenUserProfileEachWhenNotBlank) {
    struct Case {
        const char* home;
        const char* profile;
        std::optional<std::string> want;
    } cases[] = {
        {"/h", "/p", "/h"},
        {"   ", "/p", "/p"},
        {nullptr, "/p", "/p"},
        {" /h ", nullptr, " /h "},  // given back untrimmed
        {nullptr, nullptr, std::nullopt},
        {"", " ", std::nullopt},
        {"/h\xFF", "/p", "/p"},  // not valid text: counts as unset
    };
    for (auto& c : cases) {
        // Both variables are fixed for every row, so the real home of the user running the tests
        // cannot decide a result. A null entry stands for a variable that is not set.
        ScopedEnv h("HOME", c.home), p("USERPROFILE", c.profile);
        auto got = home_dir();
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
    }
}

TEST(AugmentedPath, ExtraThenToolFoldersThenPathWithoutDuplicates) {
    fs::path home = testing::fresh_dir("aug-home");
    fs::path extra = testing::fresh_dir("aug-extra");
    // HOME is a fresh folder with just these two tool folders in it. The expected lists name them
    // and no others, bun before npm, so that order is part of what is checked.
    fs::create_directories(home / ".bun" / "bin");
    fs::create_directories(home / ".npm-global" / "bin");
    std::string npm = (home / ".npm-global" / "bin").string();
    std::string bun = (home / ".bun" / "bin").string();
    // The second row shows the move: npm's folder stands between /usr/bin and /bin in PATH, and
    // comes out ahead of both, once. In the first row the extra folder that exists leads the list,
    // and the one that does not is dropped.
    struct Case {
        std::vector<fs::path> extra;
        std::string path;
        std::optional<std::string> want;
    } cases[] = {
        {{extra, "/does/not/exist"}, "/usr/bin:/bin", extra.string() + ":" + bun + ":" + npm + ":/usr/bin:/bin"},
        // A PATH already listing a tool folder does not get it twice; the
        // tool folders still come before every PATH entry.
        {{}, "/usr/bin:" + npm + ":/bin", bun + ":" + npm + ":/usr/bin:/bin"},
        // Empty entries (the working folder) are not handed on.
        {{}, "::/usr/bin::", bun + ":" + npm + ":/usr/bin"},
        {{"/x:y"}, "/usr/bin", bun + ":" + npm + ":/usr/bin"},  // a missing extra is skipped
    };
    ScopedEnv h("HOME", home.c_str());
    for (auto& c : cases) {
        ScopedEnv p("PATH", c.path.c_str());
        EXPECT_EQ(augmented_path(c.extra), c.want) << c.path;
    }
    {
        // An entry that cannot be written into a path list gives none.
        ScopedEnv p("PATH", "/usr/bin");
        // The colon separates entries in PATH, so this name would be read back as two folders. It
        // has to exist for the check to mean anything: a missing extra is merely skipped, as
        // "/x:y" was above, and the rest of the list would still be given.
        fs::path odd = testing::fresh_dir("aug") / "a:b";
        fs::create_directories(odd);
        EXPECT_EQ(augmented_path({odd}), std::nullopt);
    }
    {
        // With no home, no extras and no PATH there is nothing to list, and the answer is no
        // value, which a caller can tell from an empty PATH.
        ScopedEnv nohome("HOME", nullptr), noprofile("USERPROFILE", nullptr), nopath("PATH", nullptr);
        EXPECT_EQ(augmented_path({}), std::nullopt);
    }
}

// No value means that nothing was removed and the variable can stay as it is; an empty string
// means that the option was all it held. Options with ipv4first or verbatim are kept, in any
// letter case. With another value, or none, the option goes together with its value, in both the
// "=" and the space form, and the remaining options stay.
TEST(DnsResultOrder, SanitizeOptionTable) {
    struct Case {
        const char* in;
        std::optional<std::string> want;
    } cases[] = {
        {"--max-old-space-size=4096 --dns-result-order=ipv6first", "--max-old-space-size=4096"},
        {"--dns-result-order ipv4first", std::nullopt},  // nothing removed
        {"--dns-result-order=VERBATIM --x", std::nullopt},
        {"--dns-result-order", ""},
        {"--x --dns-result-order", "--x"},
        {"--dns-result-order ipv6first --y", "--y"},
        {"   ", std::nullopt},
        {"--a\xC2\xA0--dns-result-order=bad", "--a"},  // no-break space separates tokens
        {"--dns-result-orderX=1", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(sanitize_dns_result_order_option(c.in), c.want) << c.in;
    // Spaces around the value and its letter case do not matter.
    EXPECT_TRUE(is_supported_dns_result_order("  IPv4First "));
    EXPECT_FALSE(is_supported_dns_result_order("ipv6first"));
}

// The Bun setting is in the list even when no options are set. An options variable joins it only
// when cleaning changed its text: BUN_OPTIONS loses ipv6first and is listed as "--smol", while
// NODE_OPTIONS holds the supported ipv4first and is not listed.
TEST(DnsResultOrder, PairsForChildren) {
    using Pairs = std::vector<EnvPair>;
    {
        ScopedEnv b("BUN_OPTIONS", nullptr), n("NODE_OPTIONS", nullptr);
        EXPECT_EQ(apply_dns_result_order(), (Pairs{{"BUN_CONFIG_DNS_RESULT_ORDER", "verbatim"}}));
    }
    {
        ScopedEnv b("BUN_OPTIONS", "--smol --dns-result-order=ipv6first"),
            n("NODE_OPTIONS", "--dns-result-order=ipv4first");
        EXPECT_EQ(apply_dns_result_order(),
                  (Pairs{{"BUN_CONFIG_DNS_RESULT_ORDER", "verbatim"}, {"BUN_OPTIONS", "--smol"}}));
    }
    {
        ScopedEnv b("BUN_OPTIONS", nullptr), n("NODE_OPTIONS", "--dns-result-order \xFF");
        // Not valid text: treated as unset.
        EXPECT_EQ(apply_dns_result_order().size(), 1u);
    }
}

// The answer is the base folder under which the relative path was found, not the file itself.
// Candidates are tried in the order given.
TEST(UserFiles, FindUserFileRespectsTheVariable) {
    fs::path home = testing::fresh_dir("uf-home");
    testing::write_file(home / ".config" / "opencode" / "opencode.json", "{}");
    testing::write_file(home / ".local" / "share" / "opencode" / "auth.json", "{}");
    ScopedEnv h("HOME", home.c_str());
    // The data folders include .config as a second choice, which is why opencode.json is found
    // below through the data list.
    EXPECT_EQ(user_data_dirs(), (std::vector<fs::path>{home / ".local" / "share", home / ".config"}));
    EXPECT_EQ(user_config_dirs(), (std::vector<fs::path>{home / ".config"}));
    {
        ScopedEnv x("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(find_user_file("XDG_DATA_HOME", user_data_dirs(), "opencode/auth.json"),
                  (home / ".local" / "share").string());
        EXPECT_EQ(find_user_file("XDG_DATA_HOME", user_data_dirs(), "opencode/opencode.json"),
                  (home / ".config").string());
        EXPECT_EQ(find_user_file("XDG_DATA_HOME", user_data_dirs(), "opencode/none.json"), std::nullopt);
    }
    {
        // The file does exist under HOME, so it is the variable being set that gives no answer
        // here.
        ScopedEnv x("XDG_DATA_HOME", "");  // set, even empty: the child inherits it
        EXPECT_EQ(find_user_file("XDG_DATA_HOME", user_data_dirs(), "opencode/auth.json"), std::nullopt);
    }
    // These hide the HOME set above. Without a home no folder can be built, so both lists are
    // empty and hold no relative paths.
    ScopedEnv nohome("HOME", nullptr), noprofile("USERPROFILE", nullptr);
    EXPECT_TRUE(user_data_dirs().empty());
    EXPECT_TRUE(user_config_dirs().empty());
}

TEST(SidecarDirs, ExistingFoldersInOrderWithoutDuplicates) {
    fs::path exe = testing::fresh_dir("sc-exe");
    fs::path res = testing::fresh_dir("sc-res");
    fs::create_directories(res / "sidecars");
    fs::path checkout = testing::fresh_dir("sc-checkout");
    // One of the candidates, build/sidecars, is looked up from the working folder. Starting in an
    // empty folder keeps the first three results free of it, wherever the tests are run.
    ScopedCwd cwd(checkout);
    EXPECT_EQ(sidecar_dirs(res, exe), (std::vector<fs::path>{exe, res / "sidecars", res}));
    // The same folder given in both roles is listed once.
    EXPECT_EQ(sidecar_dirs(exe, exe), (std::vector<fs::path>{exe}));
    EXPECT_EQ(sidecar_dirs(std::nullopt, exe / "missing"), (std::vector<fs::path>{}));
    fs::create_directories(checkout / "build" / "sidecars");
    // The folder created just now appears last, and stays relative to the working folder.
    EXPECT_EQ(sidecar_dirs(std::nullopt, exe), (std::vector<fs::path>{exe, "build/sidecars"}));

    testing::write_file(res / "sidecars" / "tool", "#!/bin/sh\n");
    EXPECT_EQ(find_companion_program("tool", res, exe), std::nullopt);  // not executable
    ::chmod((res / "sidecars" / "tool").c_str(), 0755);
    // The executable's folder is searched first but holds no such file, so the search goes on to
    // the resource folder's sidecars.
    EXPECT_EQ(find_companion_program("tool", res, exe), res / "sidecars" / "tool");
}

TEST(FreePort, LoopbackPortThatCanBeBound) {
    auto port = find_free_port();
    ASSERT_TRUE(port.ok()) << port.error();
    // Port 0 is the request for a free port, never a port one can connect to.
    EXPECT_GT(*port, 0);
    EXPECT_TRUE(port_is_free(*port));
}

// An engine restarted on its port: the old server's accepted connections
// linger in TIME_WAIT, which only a server that reuses addresses (as OpenCode
// does) can listen beside; a listener that still holds the port refuses both.
TEST(FreePort, PortWithLingeringConnectionsCanBeListenedOnAgain) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so bind lets the system choose one. getsockname then writes the chosen
    // port into the same struct, which connect uses later.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    uint16_t port = ntohs(addr.sin_port);
    // While the listener is open, both checks have to fail; otherwise the last check of this test
    // would prove nothing.
    EXPECT_FALSE(port_is_free(port));
    EXPECT_FALSE(port_can_listen(port));

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // One thread can play both sides: the system completes the connection in the listen queue, so
    // connect returns before accept is called.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);  // the server side closes first and keeps TIME_WAIT
    char byte;
    // Reading 0 bytes is the end of the stream, which shows that the server's close has reached
    // the client. Closing the client before that could put TIME_WAIT on the client's port instead.
    EXPECT_EQ(::read(client, &byte, 1), 0);
    ::close(client);
    ::close(server);
    // The two checks part here: the plain one is still refused by the lingering connection, and
    // the one for a server that reuses addresses succeeds.
    EXPECT_FALSE(port_is_free(port));
    EXPECT_TRUE(port_can_listen(port));
}

// The path becomes the program as it stands. Neither the .CMD ending nor a relative path adds a
// shell, arguments or a working folder.
TEST(CommandForProgram, RunsThePathDirectly) {
    for (const char* p : {"/opt/x/opencode", "/opt/x/opencode.CMD", "relative/tool"}) {
        auto spec = command_for_program(p);
        EXPECT_EQ(spec.program, fs::path(p));
        EXPECT_TRUE(spec.args.empty());
        EXPECT_FALSE(spec.cwd);
    }
}

// Setting a name again replaces its value, so "A" is listed once with the last one, and a removed
// name leaves no empty entry.
TEST(EnvBlock, SetUnsetAndEntries) {
    EnvBlock env;
    env.set("A", "1");
    env.set("B", "2");
    env.set("A", "3");
    env.unset("B");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=3"}));
    EXPECT_EQ(env.get("A"), "3");
    EXPECT_EQ(env.get("B"), std::nullopt);
    // The value holds a "=" of its own, so an entry of the environment has to be split at the
    // first one only.
    ScopedEnv x("CORVINA_ENV_PROBE", "x=y");
    EXPECT_EQ(EnvBlock::current().get("CORVINA_ENV_PROBE"), "x=y");
}

}  // namespace
}  // namespace corvina
