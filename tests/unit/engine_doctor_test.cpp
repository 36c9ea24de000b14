// engine_doctor and engine_install: what was found, the serve-help and
// version runs, the override seen only by those runs, and the one deadline
// of both runs.
#include "engine/doctor.h"
#include "lib/dispatch.h"
#include "scoped_env.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvina::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedCwd;
using testing::ScopedEnv;

// A fake opencode: `serve --help` runs `help`, `--version` runs `version`.
fs::path script(const std::string& name, const std::string& help, const std::string& version) {
    // Both bodies are pasted into the script as shell text. An `exit 2` in one therefore ends the
    // whole script with status 2, and without an exit the status is that of the last command. The
    // execute mode set below is needed for the file to be run directly.
    fs::path p = testing::fresh_dir("doctor") / name;
    testing::write_file(p, "#!/bin/sh\nif [ \"$1\" = serve ]; then\n" + help + "\nelse\n" + version + "\nfi\n");
    ::chmod(p.c_str(), 0755);
    return p;
}

// The same order rule holds as for any struct whose members use each other: root first. PATH has
// no system folders, so the fake scripts rely on shell built-ins and call tr and sleep by their
// full path. The bin folder is missing until a test creates it.
struct Isolated {
    fs::path root = testing::fresh_dir("doctor-machine");
    ScopedEnv path{"PATH", (root / "bin").c_str()};
    ScopedEnv home{"HOME", root.c_str()};
    ScopedCwd cwd{root};
};

// For calls that must succeed. A failed reply is recorded with its body before that body is
// parsed, because parsing text that is not JSON throws.
json doctor(App& app, const json& args) {
    auto r = dispatch_and_wait(app, "engine_doctor", args);
    EXPECT_TRUE(r.ok) << r.body;
    return json::parse(r.body);
}

TEST(EngineDoctor, ReportsTheRunsOfTheFoundProgram) {
    Isolated machine;
    HeadlessApp app;
    // "exit-2" prints its version on standard error, which is accepted when standard output is
    // empty, and its status 2 means that serve is not supported. "silent" shows that blanks are
    // trimmed and empty output becomes null. "long" pads to 5000 blanks and turns them into x; its
    // version run fails without output, so the version is null.
    struct Case {
        std::string name, help, version;
        json want;  // the keys that differ per case
    } cases[] = {
        {"exit-2", "echo \"usage $OPENCODE_BIN_PATH $BUN_CONFIG_DNS_RESULT_ORDER\"; exit 2", "echo 9.9.9 >&2",
         {{"version", "9.9.9"}, {"supportsServe", false}, {"serveHelpStatus", 2}, {"serveHelpStderr", nullptr}}},
        {"silent", "exit 0", "printf '  1.2.3 \\n'",
         {{"version", "1.2.3"}, {"supportsServe", true}, {"serveHelpStatus", 0}, {"serveHelpStdout", nullptr},
          {"serveHelpStderr", nullptr}}},
        {"long", "printf '%5000s' | /usr/bin/tr ' ' x; echo ' tail' >&2", "exit 1",
         {{"version", nullptr}, {"supportsServe", true}, {"serveHelpStatus", 0}, {"serveHelpStderr", "tail"}}},
    };
    for (auto& c : cases) {
        fs::path program = script(c.name, c.help, c.version);
        auto j = doctor(app, {{"opencodeBinPath", " " + program.string() + " "}});
        // The keys are compared in order, not as a set, so moving a field in the answer fails
        // here.
        std::vector<std::string> keys;
        for (auto& [k, v] : j.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"found", "inPath", "resolvedPath", "version", "supportsServe", "notes",
                                                  "serveHelpStatus", "serveHelpStdout", "serveHelpStderr"}));
        EXPECT_EQ(j["found"], true) << c.name;
        EXPECT_EQ(j["inPath"], false) << c.name;
        EXPECT_EQ(j["resolvedPath"], program.string()) << c.name;
        EXPECT_EQ(j["notes"], json::array({"Using OPENCODE_BIN_PATH: " + program.string()})) << c.name;
        for (auto& [k, v] : c.want.items()) EXPECT_EQ(j[k], v) << c.name << " " << k;
        // The run sees the override and the DNS order; long output is cut to its tail.
        if (c.name == "exit-2") {
            EXPECT_EQ(j["serveHelpStdout"], "usage " + program.string() + " verbatim");
        } else if (c.name == "long") {
            // Of the 5000 characters printed, the last 4000 are kept.
            EXPECT_EQ(j["serveHelpStdout"], std::string(4000, 'x'));
        }
    }
}

TEST(EngineDoctor, TheUserVariableIsNeitherUsedNorChanged) {
    Isolated machine;
    HeadlessApp app;
    fs::path program = script("user", "exit 0", "echo 1");
    // This program works and would be found if the variable were honoured, so "found" being false
    // shows that it was ignored.
    ScopedEnv user("OPENCODE_BIN_PATH", program.c_str());
    // A missing, a blank and a null path all mean that no override was given.
    for (json args : {json::object(), json{{"opencodeBinPath", "   "}}, json{{"opencodeBinPath", nullptr}}}) {
        auto j = doctor(app, args);
        EXPECT_EQ(j["found"], false) << args;
        EXPECT_EQ(j["resolvedPath"], nullptr);
        EXPECT_EQ(j["version"], nullptr);
        EXPECT_EQ(j["supportsServe"], false);
        EXPECT_EQ(j["serveHelpStatus"], nullptr);
        EXPECT_EQ(j["serveHelpStdout"], nullptr);
        EXPECT_EQ(j["serveHelpStderr"], nullptr);
        ASSERT_FALSE(j["notes"].empty());
        // The notes after the first depend on the places searched, so they are not compared.
        EXPECT_EQ(j["notes"][0], "Not found on PATH");
        EXPECT_STREQ(std::getenv("OPENCODE_BIN_PATH"), program.c_str());
    }
}

TEST(EngineDoctor, FoundOnPath) {
    Isolated machine;
    HeadlessApp app;
    fs::create_directories(machine.root / "bin");
    fs::path on_path = machine.root / "bin" / "opencode";
    // The copy takes the execute permission along, without which the program could not be run from
    // PATH.
    fs::copy_file(script("path", "exit 0", "echo 3.0"), on_path);
    auto j = doctor(app, {{"preferSidecar", false}});
    EXPECT_EQ(j["found"], true);
    EXPECT_EQ(j["inPath"], true);
    EXPECT_EQ(j["version"], "3.0");
    EXPECT_EQ(j["notes"], json::array({"Found in PATH: " + on_path.string()}));

}

// Both runs share one deadline: a hung first run leaves no time for the
// second, and a second run gets only what the first left over.
TEST(EngineDoctor, BothRunsShareOneDeadline) {
    Isolated machine;
    HeadlessApp app;
    // In "hung-help" the first run uses up the 3 s, so the version run is skipped with a note of
    // its own, while the output printed before the stop is kept. In "hung-version" the help run
    // succeeds and the note still names the whole limit, not the remainder. `exec` puts sleep in
    // the shell's place, so the hanging process is the one that was started and no child outlives
    // it.
    struct Case {
        std::string name, help, version;
        std::chrono::milliseconds deadline;
        bool supports_serve;
        std::optional<std::string> help_stdout;
        std::vector<std::string> notes;  // after the first
    } cases[] = {
        // Long enough for the shell to print its line on a busy machine.
        {"hung-help", "echo waiting; exec /usr/bin/sleep 300", "echo 1.0", 3000ms, false, "waiting",
         {"opencode serve --help did not finish within 3 s and was stopped",
          "opencode --version was not run: the limit of 3 s was used up"}},
        {"hung-version", "echo usage", "exec /usr/bin/sleep 300", 3000ms, true, "usage",
         {"opencode --version did not finish within 3 s and was stopped"}},
    };
    for (auto& c : cases) {
        fs::path program = script(c.name, c.help, c.version);
        // Called directly and not through the command, in order to pass a short deadline.
        auto r = run_engine_doctor(app, false, program.string(), c.deadline);
        EXPECT_TRUE(r.found) << c.name;
        EXPECT_EQ(r.supports_serve, c.supports_serve) << c.name;
        EXPECT_EQ(r.serve_help_stdout, c.help_stdout) << c.name;
        EXPECT_EQ(r.version, std::nullopt) << c.name;
        std::vector<std::string> notes{"Using OPENCODE_BIN_PATH: " + program.string()};
        // The complete list is compared, so an additional note would fail the test as well.
        notes.insert(notes.end(), c.notes.begin(), c.notes.end());
        EXPECT_EQ(r.notes, notes) << c.name;
    }
}

TEST(EngineInstall, AnswersTheSameLinuxHintEveryTime) {
    HeadlessApp app;
    for (int i = 0; i < 2; ++i) {
        auto r = dispatch_and_wait(app, "engine_install", json::object());
        // The command itself succeeds; that the install was not done is told by "ok" false and
        // status -1 inside the body.
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(json::parse(r.body),
                  (json{{"ok", false},
                        {"status", -1},
                        {"stdout", ""},
                        {"stderr", "Guided install is not supported on Linux yet. Install the Corvina-pinned "
                                   "OpenCode version manually, then restart Corvina."}}));
    }
}

}  // namespace
}  // namespace corvina::engine
