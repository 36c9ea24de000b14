// Scope matching of the page's facilities: addresses and canonical paths.
#include "lib/app_config.h"
#include "lib/scope_match.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvina {
namespace {

namespace fs = std::filesystem;
using scope::BaseFolders;
using scope::Scope;

TEST(HostScope, HttpScopeAdmitsEveryHttpAddressAndNothingElse) {
    // Scope 2 belongs to http.fetch; the other http operations hold the same patterns.
    Scope http = config::command_scope(2);
    // Upper-case addresses match the lower-case patterns, and a bare host without a path is
    // enough. "httpx" shows that the scheme has to match whole, not just by its first letters.
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:4096/event", true},   {"https://example.com", true},
        {"https://example.com:8443/a?b=c", true}, {"HTTP://EXAMPLE.COM/x", true},
        {"http://localhost", true},               {"file:///etc/passwd", false},
        {"ftp://example.com/", false},            {"javascript:alert(1)", false},
        {"corvina-app://localhost/", false},      {"httpx://example.com", false},
        {"", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(scope::url_allowed(http, url), allowed) << url;
}

TEST(HostScope, OpenerScopeAdmitsMailTelAndWebAddresses) {
    // The bare word "mailto" is refused because the pattern includes the colon.
    Scope opener = config::opener_scope();
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"mailto:someone@example.com", true}, {"tel:+15551234", true},   {"http://example.com", true},
        {"https://example.com/x", true},      {"file:///etc/passwd", false}, {"corvina://auth-callback", false},
        {"smb://server/share", false},        {"mailto", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(scope::url_allowed(opener, url), allowed) << url;
}

TEST(HostScope, DenyPatternsWinOverAllowPatterns) {
    // The first list allows, the second denies. The blocked address matches both.
    Scope s{{"https://*"}, {"https://blocked.example/*"}};
    EXPECT_TRUE(scope::url_allowed(s, "https://ok.example/a"));
    EXPECT_FALSE(scope::url_allowed(s, "https://blocked.example/a"));
}

class HostPathScope : public ::testing::Test {
protected:
    void SetUp() override {
        // Made canonical first, because `path_allowed` answers canonical paths. If the temporary
        // folder were itself reached through a symlink, comparisons with `home / "a.txt"` would
        // fail.
        root = fs::canonical(testing::fresh_dir("path-scope"));
        home = root / "home";
        outside = root / "outside";
        fs::create_directories(home / "sub");
        fs::create_directories(outside);
        // Its name begins with the text of the home folder, so a plain prefix comparison would
        // wrongly let it in.
        fs::create_directories(root / "home-evil");
        testing::write_file(home / "a.txt", "a");
        testing::write_file(home / "sub" / "b.txt", "b");
        testing::write_file(outside / "secret", "s");
        testing::write_file(root / "home-evil" / "c.txt", "c");
        // The links point both ways: two inside home lead out of it, and `home-alias` outside
        // leads back in. Together they show that the target decides and not the spelling.
        fs::create_directory_symlink(outside, home / "link");
        fs::create_symlink(outside / "secret", home / "linkfile");
        fs::create_directory_symlink(home, root / "home-alias");
        // Only $HOME is given a folder. Patterns on other base names, such as $DESKTOP, then match
        // nothing.
        bases = {{"$HOME", home}};
    }
    std::string p(const fs::path& path) { return path.string(); }

    fs::path root, home, outside;
    BaseFolders bases;
};

TEST_F(HostPathScope, OpenPathScopeAdmitsHomeAndBelowOnly) {
    Scope open = config::command_scope(1);
    struct Case {
        // Kept as text and not as a path, so that the trailing slash and the embedded null reach
        // the check unchanged. That last row gives the length 4 explicitly; without it the string
        // would end at the null and become the harmless "/a". The row with a file that does not
        // exist yet shows that a path need not exist to be admitted.
        std::string path;
        bool allowed;
    } cases[] = {
        {p(home), true},                                  // the folder itself
        {p(home / "a.txt"), true},
        {p(home / "sub" / "b.txt"), true},
        {p(home / "not-yet-there.txt"), true},
        {p(home) + "/", true},
        {p(home / ".." / "outside" / "secret"), false},   // ".." steps out
        {p(home / "sub" / ".." / ".." / "outside"), false},
        {p(home / "link" / "secret"), false},             // symlinked folder points out
        {p(home / "linkfile"), false},                    // symlinked file points out
        {p(outside / "secret"), false},
        {p(root / "home-evil" / "c.txt"), false},         // shares the prefix text only
        {p(root), false},
        {"relative/a.txt", false},
        {"", false},
        {p(home) + std::string("/a\0b", 4), false},
    };
    for (auto& [path, allowed] : cases) EXPECT_EQ(scope::path_allowed(open, bases, path).has_value(), allowed) << path;
}

TEST_F(HostPathScope, AnswersTheCanonicalPath) {
    Scope open = config::command_scope(1);
    // A ".." that stays inside home is fine: sub/../a.txt comes back as a.txt.
    auto got = scope::path_allowed(open, bases, p(home / "sub" / ".." / "a.txt"));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, home / "a.txt");
    // By its text this path lies outside home, but it resolves into it. The answer is the resolved
    // path, so a caller that uses it opens exactly what was checked.
    auto via_alias = scope::path_allowed(open, bases, p(root / "home-alias" / "sub" / "b.txt"));
    ASSERT_TRUE(via_alias);
    EXPECT_EQ(*via_alias, home / "sub" / "b.txt");
}

TEST_F(HostPathScope, BaseFolderGivenThroughASymlinkStillMatches) {
    // The base folder is resolved as well as the requested path; otherwise the pattern would
    // expand to `home-alias` and never match the canonical `home`.
    BaseFolders aliased = {{"$HOME", root / "home-alias"}};
    Scope open = config::command_scope(1);
    EXPECT_TRUE(scope::path_allowed(open, aliased, p(home / "a.txt")));
    EXPECT_FALSE(scope::path_allowed(open, aliased, p(outside / "secret")));
}

TEST_F(HostPathScope, AssetScopeAdmitsTheFolderAndEverythingBeneath) {
    Scope assets{config::asset_protocol_scope(), {}};
    EXPECT_TRUE(scope::path_allowed(assets, bases, p(home)));
    EXPECT_TRUE(scope::path_allowed(assets, bases, p(home / "sub" / "b.txt")));
    EXPECT_FALSE(scope::path_allowed(assets, bases, p(home / "link" / "secret")));
    EXPECT_FALSE(scope::path_allowed(assets, bases, p(root / "home-evil" / "c.txt")));
}

TEST_F(HostPathScope, GlobsWithinSegmentsAndAcrossDepths) {
    struct Case {
        const char* pattern;
        fs::path path;
        bool matches;
    } cases[] = {
        {"$HOME/*.txt", home / "a.txt", true},
        {"$HOME/*.txt", home / "sub" / "b.txt", false},
        {"$HOME/**/*.txt", home / "sub" / "b.txt", true},
        {"$HOME/**/*.txt", home / "a.txt", true},
        {"$HOME/**/*", home, false},
        {"$HOME", home / "a.txt", false},
        {"$NOPE/**", home / "a.txt", false},
        {"$HOME/sub/?.txt", home / "sub" / "b.txt", true},
    };
    for (auto& [pattern, path, matches] : cases) {
        EXPECT_EQ(scope::path_matches(pattern, bases, path), matches) << pattern << " vs " << path;
    }
}

TEST_F(HostPathScope, DenyPatternsCarveOutOfAllowedFolders) {
    // Every path below matches the allow pattern, so the denied results come from the second list
    // alone.
    Scope s{{"$HOME/**"}, {"$HOME/sub/**"}};
    EXPECT_TRUE(scope::path_allowed(s, bases, p(home / "a.txt")));
    EXPECT_FALSE(scope::path_allowed(s, bases, p(home / "sub" / "b.txt")));
    // The deny pattern covers the folder `sub` too, not just its contents.
    EXPECT_FALSE(scope::path_allowed(s, bases, p(home / "sub")));
}

}  // namespace
}  // namespace corvina
