// Finding OpenCode: the notes of each place looked at, in order; the
// not-found text; the pinned version; fresh credentials.
#include "engine/constants.h"
#include "engine/credentials.h"
#include "engine/resolve.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>

namespace corvina::engine {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;

// The mode is set explicitly in both cases, so the result does not hang on the umask. With
// `executable` false the script still exists but has no execute bit, which lets a test tell
// "missing" from "not executable". Returning the path lets one call both create the program and
// serve as the expected value.
fs::path make_program(const fs::path& path, bool executable = true) {
    testing::write_file(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}

// A machine with nothing installed: empty home, PATH and folders.
struct Machine {
    // Members initialise in the order they are declared, so this order matters: every other folder
    // is built from `root`, and the two environment guards take `c_str()` of `home` and `bin`.
    // Moving a guard above its folder would read a path not yet constructed.
    fs::path root = testing::fresh_dir("resolve");
    fs::path home = root / "home";
    fs::path exe = root / "exe";
    fs::path res = root / "res";
    fs::path bin = root / "bin";
    ScopedEnv home_env{"HOME", home.c_str()};
    // PATH holds this single folder, so a copy of the program elsewhere on the host's PATH is not
    // found.
    ScopedEnv path_env{"PATH", bin.c_str()};
    // One sidecar candidate is a relative path, so the working folder has to be the empty `root`
    // for it to be missing.
    ScopedCwd cwd{root};
    Machine() {
        // This runs after all members are set up; `root` itself already comes from `fresh_dir`.
        for (auto& d : {home, exe, res, bin}) fs::create_directories(d);
    }
    // The list is built from the live candidates, which depend on HOME, so it has to be called
    // while the machine exists. The last candidate, /usr/local/bin/opencode, lies outside the
    // temporary tree, so the expected notes assume a host with nothing installed there.
    std::vector<std::string> install_misses() const {
        std::vector<std::string> out;
        for (auto& c : opencode_install_candidates()) out.push_back("Missing: " + c.string());
        return out;
    }
};

// Takes `a` by value, so the caller's list stays intact; `sidecar_misses` is still needed later in
// the same test.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ResolveOpencode, NotesFollowTheSearchOrder) {
    Machine m;
    // The order is the search order: beside the executable, then two places under the resources,
    // then the build folder relative to the working folder.
    auto sidecar_misses = std::vector<std::string>{
        "Sidecar missing: " + (m.exe / "opencode").string(),
        "Sidecar missing: " + (m.res / "sidecars" / "opencode").string(),
        "Sidecar missing: " + (m.res / "opencode").string(),
        "Sidecar missing: build/sidecars/opencode",
    };
    // Nothing anywhere, sidecar preferred: every candidate is noted.
    auto none = resolve_opencode_binary(std::nullopt, true, m.res, m.exe);
    EXPECT_FALSE(none.path);
    EXPECT_FALSE(none.in_path);
    EXPECT_EQ(none.notes, concat(concat(sidecar_misses, {"Not found on PATH"}), m.install_misses()));

    // Sidecar not preferred: no sidecar notes at all.
    auto plain = resolve_opencode_binary(std::nullopt, false, m.res, m.exe);
    EXPECT_EQ(plain.notes, concat({"Not found on PATH"}, m.install_misses()));

    // A missing override is noted and the search goes on; blank counts as none.
    auto on_path = make_program(m.bin / "opencode");
    auto missing = (m.root / "nope" / "opencode").string();
    // The override is padded with blanks, yet the expected note shows the bare path, so trimming
    // happens before the lookup and before the note is written.
    auto r = resolve_opencode_binary("  " + missing + " ", false, m.res, m.exe);
    EXPECT_EQ(r.path, on_path);
    EXPECT_TRUE(r.in_path);
    // The search ends at the first hit: after the PATH note there are no "Missing" notes for the
    // install folders.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"OPENCODE_BIN_PATH set but missing: " + missing,
                                                 "Found in PATH: " + on_path.string()}));
    // Blanks trim down to nothing, which leaves no override note at all, not even a "missing" one.
    EXPECT_EQ(resolve_opencode_binary("   ", false, m.res, m.exe).notes,
              (std::vector<std::string>{"Found in PATH: " + on_path.string()}));

    // An existing override wins over everything.
    auto custom = make_program(m.root / "custom" / "opencode");
    // The sidecar is preferred here and still absent, and a program still sits on PATH. That the
    // override's note is the only one shows it is checked before both.
    auto o = resolve_opencode_binary(custom.string(), true, m.res, m.exe);
    EXPECT_EQ(o.path, custom);
    EXPECT_FALSE(o.in_path);
    EXPECT_EQ(o.notes, (std::vector<std::string>{"Using OPENCODE_BIN_PATH: " + custom.string()}));

    // The sidecar beside the resources, when preferred, comes before PATH.
    auto sidecar = make_program(m.res / "sidecars" / "opencode");
    // The program on PATH from the earlier step is still there, so this really decides between two
    // hits.
    auto s = resolve_opencode_binary(std::nullopt, true, m.res, m.exe);
    EXPECT_EQ(s.path, sidecar);
    EXPECT_FALSE(s.in_path);
    // Only the first candidate is noted as missing, since the second is the hit and the remaining
    // two are never tried.
    EXPECT_EQ(s.notes, (std::vector<std::string>{sidecar_misses[0], "Using bundled sidecar: " + sidecar.string()}));
    // The first parameter may be an empty optional, so the found path goes in as it is, while
    // `s.path` is unwrapped for the second.
    EXPECT_TRUE(paths_equal(find_sidecar_opencode(true, m.res, m.exe).path, *s.path));
    EXPECT_TRUE(find_sidecar_opencode(false, m.res, m.exe).notes.empty());
}

TEST(ResolveOpencode, ProgramsMustBeExecutable) {
    Machine m;
    // Override and PATH both have a file without the execute bit; only the one in the install
    // folder can run. The search must pass over the first two and carry on.
    auto not_exec = make_program(m.root / "custom" / "opencode", false);
    make_program(m.bin / "opencode", false);
    auto installed = make_program(m.home / ".opencode" / "bin" / "opencode");
    auto r = resolve_opencode_binary(not_exec.string(), false, m.res, m.exe);
    EXPECT_EQ(r.path, installed);
    EXPECT_FALSE(r.in_path);
    // An override that exists but cannot run gets its own wording, while such a file on PATH
    // counts simply as not found. No "Missing" note comes before the hit, because this install
    // folder is the first candidate.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"OPENCODE_BIN_PATH set but not executable: " + not_exec.string(),
                                                 "Not found on PATH", "Found at " + installed.string()}));
    EXPECT_EQ(find_in_path_dirs("opencode"), std::nullopt);
}

TEST(ResolveOpencode, InstallFoldersAreTheLinuxOnes) {
    // No files are needed: the candidates are plain paths worked out from HOME when the function
    // is called.
    ScopedEnv home("HOME", "/home/u");
    auto c = opencode_install_candidates();
    // Stops the test here on an empty list, because `front()` and `back()` would be undefined on
    // one.
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), fs::path("/home/u/.opencode/bin/opencode"));
    EXPECT_EQ(c.back(), fs::path("/usr/local/bin/opencode"));
    for (auto& p : c) EXPECT_EQ(p.filename(), "opencode") << p;
}

TEST(ResolveOpencode, NotFoundMessageNamesThePinnedPackage) {
    // The pinned version is part of the text, so a new pin changes both messages here and the
    // value expected in the `Constants` test.
    EXPECT_EQ(opencode_not_found_message({"Not found on PATH", "Missing: /x/opencode"}),
              "OpenCode CLI not found.\n\nInstall with:\n- npm install -g opencode-ai@1.18.33\n\nNotes:\n"
              "Not found on PATH\nMissing: /x/opencode");
    // Without notes the heading and its line break remain; with notes, they are joined by line
    // breaks and none follows the last.
    EXPECT_EQ(opencode_not_found_message({}),
              "OpenCode CLI not found.\n\nInstall with:\n- npm install -g opencode-ai@1.18.33\n\nNotes:\n");
}

TEST(ResolveOpencode, PathsEqualComponentWise) {
    // The doubled slash yields no extra component, so both sides compare as /, a, b, opencode.
    EXPECT_TRUE(paths_equal(fs::path("/a/b/opencode"), "/a//b/opencode"));
    EXPECT_FALSE(paths_equal(fs::path("/a/b/opencode"), "/a/c/opencode"));
    EXPECT_FALSE(paths_equal(std::nullopt, "/a"));
}

TEST(Constants, PinnedVersionAndBrokenRecords) {
    EXPECT_EQ(pinned_opencode_version(), "1.18.33");
    // `want` is the version when `ok` is true and the error text otherwise. The first row shows a
    // leading "v" being dropped, and the last that a number gets the same error as an absent key.
    struct Case {
        const char* text;
        bool ok;
        std::string want;
    } cases[] = {
        {R"({"opencodeVersion":"v2.0.1"})", true, "2.0.1"},
        {R"({"opencodeVersion":"1.18.33","x":1})", true, "1.18.33"},
        {"{not json", false, "constants.json must be valid JSON"},
        {R"({"version":"1"})", false, "constants.json must include opencodeVersion"},
        {R"({"opencodeVersion":7})", false, "constants.json must include opencodeVersion"},
    };
    for (auto& c : cases) {
        auto v = parse_opencode_version(c.text);
        // An assertion, not an expectation, because the next line reads the value or the error
        // according to `c.ok`.
        ASSERT_EQ(v.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *v : v.error(), c.want) << c.text;
    }
}

TEST(Credentials, SixteenVersionFourUuidsOfFreshRandomness) {
    std::set<std::string> seen;
    // A version 4 UUID without dashes: 12 hex digits, the version digit 4, 3 digits, a variant
    // digit from 8 to b, then 15 digits, which makes 12+1+3+1+15 = 32.
    std::regex uuid("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    for (int i = 0; i < 20; ++i) {
        auto c = generate_credential();
        ASSERT_TRUE(c.ok());
        // 16 UUIDs of 32 characters give 512. The length is settled first because `substr` throws
        // when it starts past the end.
        ASSERT_EQ(c->size(), 512u);
        for (size_t u = 0; u < 16; ++u) EXPECT_TRUE(std::regex_match(c->substr(u * 32, 32), uuid)) << *c;
        seen.insert(*c);
    }
    // A set drops duplicates, so 20 entries mean that no two of the 20 credentials were equal.
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace corvina::engine
