// The dispatcher's name matching and argument decoding, through
// dispatch_command exactly as the host calls it.
#include "commands/handlers.h"
#include "engine/manager.h"
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <set>

namespace corvina {
namespace {

// Returns the reply itself, so a test reads the answer of a task pool command just like that of a
// direct one.
Reply call(App& app, std::string_view name, const json& args) { return dispatch_and_wait(app, name, args); }

// The number of commands and the set that runs on the task pool are both pinned, so adding a
// command or moving one between threads must be matched here.
TEST(CommandTable, HasTheFiftySixUniqueNames) {
    std::set<std::string_view> names;
    for (auto& spec : command_table()) {
        // insert reports false for a name already present, which lets the failure name the
        // duplicate; the count below could not.
        EXPECT_TRUE(names.insert(spec.name).second) << "duplicate " << spec.name;
        EXPECT_NE(spec.handler, nullptr) << spec.name;
    }
    EXPECT_EQ(names.size(), 58u);
    std::set<std::string_view> async;
    for (auto& spec : command_table()) {
        if (spec.runs == Runs::task_pool) async.insert(spec.name);
    }
    EXPECT_EQ(async, (std::set<std::string_view>{"relaywick_info", "relaywick_status", "relaywick_config_set",
                                                 "opencode_mcp_auth"}));
}

TEST(Dispatch, UnknownNamesAreNotHandled) {
    HeadlessApp app;
    // Matching is exact: a missing letter, another case, an empty name and a trailing space all
    // fail.
    for (std::string_view name : {"engine_star", "Engine_start", "ENGINE_INFO", "", "engine_info "}) {
        bool answered = false;
        // For an unknown name the callback is never called, so the caller has to send the answer
        // itself, with not_found_text for the wording.
        bool handled = dispatch_command(app, name, Payload{}, [&](Reply) { answered = true; });
        EXPECT_FALSE(handled) << name;
        EXPECT_FALSE(answered) << name;
    }
    EXPECT_EQ(not_found_text("engine_star"), "Command engine_star not found");
}

struct DecodeCase {
    const char* command;
    json args;
    const char* want;  // exact error text; nullptr: must decode
};

// A number of the wrong kind and one out of range read differently: 1.5 is an invalid type for a
// port, while 70000 and -1 are invalid values, as u16 ends at 65535. In a list the faulty element
// is reported, so `["a", 1]` complains about the integer 1.
TEST(Dispatch, DecodingErrorsAreExact) {
    const DecodeCase cases[] = {
        {"engine_start", json::object(),
         "invalid args `projectDir` for command `engine_start`: command engine_start missing required key projectDir"},
        // The first failing argument in table order is reported.
        {"engine_start", {{"runtime", "bogus"}},
         "invalid args `projectDir` for command `engine_start`: command engine_start missing required key projectDir"},
        {"engine_start", {{"projectDir", "/p"}, {"runtime", "bogus"}},
         "invalid args `runtime` for command `engine_start`: unknown variant `bogus`, expected `direct` or "
         "`tarnwell-orchestrator`"},
        {"engine_start", {{"projectDir", nullptr}},
         "invalid args `projectDir` for command `engine_start`: invalid type: null, expected a string"},
        {"engine_start", {{"projectDir", 5}},
         "invalid args `projectDir` for command `engine_start`: invalid type: integer `5`, expected a string"},
        {"engine_start", {{"projectDir", "/p"}, {"workspacePaths", {"a", 1}}},
         "invalid args `workspacePaths` for command `engine_start`: invalid type: integer `1`, expected a string"},
        {"set_window_decorations", {{"decorations", "true"}},
         "invalid args `decorations` for command `set_window_decorations`: invalid type: string \"true\", expected a "
         "boolean"},
        {"import_skill", {{"projectDir", "/p"}, {"sourceDir", "/s"}},
         "invalid args `overwrite` for command `import_skill`: command import_skill missing required key overwrite"},
        {"relaywick_start", {{"workspacePath", "/w"}, {"healthPort", 70000}},
         "invalid args `healthPort` for command `relaywick_start`: invalid value: integer `70000`, expected u16"},
        {"relaywick_start", {{"workspacePath", "/w"}, {"healthPort", -1}},
         "invalid args `healthPort` for command `relaywick_start`: invalid value: integer `-1`, expected u16"},
        {"relaywick_start", {{"workspacePath", "/w"}, {"healthPort", 1.5}},
         "invalid args `healthPort` for command `relaywick_start`: invalid type: floating point `1.5`, expected u16"},
        {"workspace_create", {{"folderPath", "/f"}, {"name", "n"}},
         "invalid args `preset` for command `workspace_create`: command workspace_create missing required key preset"},
        {"workspace_update_remote", {{"workspaceId", "w"}, {"remoteType", "ssh"}},
         "invalid args `remoteType` for command `workspace_update_remote`: unknown variant `ssh`, expected `opencode` "
         "or `tarnwell`"},
        {"install_skill_bundle",
         {{"projectDir", "/p"}, {"name", "n"}, {"files", {{{"path", "a"}}}}, {"overwrite", true}, {"scope", "w"}},
         "invalid args `files` for command `install_skill_bundle`: missing field `content`"},
    };
    HeadlessApp app;
    for (auto& c : cases) {
        auto spec = find_command(c.command);
        // Stops here on an unknown command, since the pointer is dereferenced next.
        ASSERT_NE(spec, nullptr) << c.command;
        // The false marks an ordinary JSON payload; true would mean raw bytes.
        auto decoded = decode_args(app, *spec, Payload{c.args, false});
        if (c.want) {
            ASSERT_FALSE(decoded.ok()) << c.command << " " << c.args.dump();
            EXPECT_EQ(decoded.error(), c.want);
        } else {
            EXPECT_TRUE(decoded.ok()) << c.command << ": " << decoded.error();
        }
    }
}

TEST(Dispatch, OptionalArgumentsNullMissingAndExtraKeys) {
    HeadlessApp app;
    auto spec = find_command("engine_start");
    // Null for an optional argument counts as not given, while null for the required projectDir is
    // an error in the cases above. The unknown key x is ignored.
    auto with_null = decode_args(app, *spec, Payload{{{"projectDir", " p "}, {"runtime", nullptr}, {"x", 1}}, false});
    ASSERT_TRUE(with_null.ok());
    EXPECT_FALSE(with_null->has("runtime"));
    EXPECT_EQ(with_null->text("projectDir"), " p ");  // handed on untrimmed
    // An argument left out stays empty instead of turning into false, so a handler can tell the
    // two apart.
    EXPECT_FALSE(with_null->opt_flag("preferSidecar").has_value());

    // An empty text satisfies a required argument; only a missing key or a wrong type fails at
    // this stage.
    auto create = decode_args(app, *find_command("workspace_create"),
                              Payload{{{"folderPath", "/f"}, {"name", "n"}, {"preset", ""}}, false});
    EXPECT_TRUE(create.ok());
    auto port = decode_args(app, *find_command("relaywick_start"),
                            Payload{{{"workspacePath", "/w"}, {"healthPort", nullptr}}, false});
    ASSERT_TRUE(port.ok());
    EXPECT_FALSE(port->opt_port("healthPort").has_value());
}

TEST(Dispatch, NonObjectPayloadActsAsEmptyObject) {
    HeadlessApp app;
    // Each of these is treated like `{}`: engine_start misses its projectDir, and engine_info,
    // which requires nothing, succeeds.
    for (json payload : {json::array({1, 2}), json(42), json("x")}) {
        auto r = call(app, "engine_start", payload);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body,
                  "invalid args `projectDir` for command `engine_start`: command engine_start missing required key "
                  "projectDir");
        auto info = call(app, "engine_info", payload);
        EXPECT_TRUE(info.ok) << info.body;
    }
}

TEST(Dispatch, BytesPayloadFailsKeyedArgumentsOnly) {
    HeadlessApp app;
    std::string text;
    // The text is read as soon as dispatch_command returns, without waiting. That works only for
    // commands that answer before then; a task pool command has to go through call().
    dispatch_command(app, "workspace_tarnwell_read", Payload{json(), true}, [&](Reply r) { text = r.body; });
    EXPECT_EQ(text,
              "invalid args `workspacePath` for command `workspace_tarnwell_read`: command workspace_tarnwell_read "
              "expected a value for key workspacePath but the IPC call used a bytes payload");
    Reply install;
    // engine_install asks for no argument by key, so a bytes payload does not disturb it.
    dispatch_command(app, "engine_install", Payload{json(), true}, [&](Reply r) { install = r; });
    EXPECT_TRUE(install.ok);
}

TEST(Dispatch, EngineInstallAnswersTheSameRecordWhateverThePayload) {
    HeadlessApp app;
    auto a = call(app, "engine_install", json::object());
    auto b = call(app, "engine_install", {{"anything", true}});
    // The reply succeeds although the record inside says ok is false with status -1: a failed
    // install is reported as data, not as a command error.
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.body, b.body);
    auto j = json::parse(a.body);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["status"], -1);
    EXPECT_EQ(j["stdout"], "");
    // keys in the record's order
    std::vector<std::string> keys;
    // stdout before stderr is not alphabetical, so this also requires a json type that keeps
    // insertion order instead of sorting its keys.
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "status", "stdout", "stderr"}));
}

TEST(Dispatch, AsynchronousCommandsAnswerFromTheirTask) {
    HeadlessApp app;
    // This command runs on the task pool, and its decoding error must arrive through the same
    // reply, worded as for direct commands.
    auto r = call(app, "relaywick_config_set", {{"key", "k"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body,
              "invalid args `value` for command `relaywick_config_set`: command relaywick_config_set missing required "
              "key value");
}

TEST(Dispatch, FreshEngineInfoAndStopTwice) {
    HeadlessApp app;
    auto info = call(app, "engine_info", json::object());
    ASSERT_TRUE(info.ok);
    auto j = json::parse(info.body);
    EXPECT_EQ(j["running"], false);
    EXPECT_EQ(j["runtime"], "direct");
    for (const char* key : {"baseUrl", "projectDir", "hostname", "port", "opencodeUsername", "opencodePassword", "pid",
                            "lastStdout", "lastStderr"}) {
        // contains has to be tested first: indexing a missing key would insert a null, and the
        // check for null would then pass for a key that was never sent.
        EXPECT_TRUE(j.contains(key) && j[key].is_null()) << key;
    }
    // Stopping with nothing running is no error and can be repeated; each time it answers the same
    // record as a fresh engine_info.
    auto first = call(app, "engine_stop", json::object());
    auto second = call(app, "engine_stop", json::object());
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.body, info.body);
}

TEST(Dispatch, PoisonedEngineManagerFailsWithItsText) {
    HeadlessApp app;
    {
        // The inner block releases the lock before engine_info is called, which needs the same
        // manager. The poisoned state outlives the lock.
        auto lock = app.states().get<engine::EngineManager>()->lock();
        lock.poison();
    }
    // A poisoned manager must end in an ordinary failed reply with this text, so that the caller
    // still gets an answer.
    auto r = call(app, "engine_info", json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "engine mutex poisoned");
}

}  // namespace
}  // namespace corvina
