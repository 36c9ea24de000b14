// The fault switches of the stand-in programs (CORVINA_STANDIN_FAIL…), each
// program started the way the core starts it.
#include "harness.h"

#include <gtest/gtest.h>

#include <thread>

namespace companion_test {
namespace {

enum class Which { server, orchestrator, router };

// The name picks the program to start through sidecar() and also keeps the sandboxes of the three
// programs apart.
const char* name_of(Which w) {
    return w == Which::server ? "tarnwell-server" : w == Which::orchestrator ? "tarnwell-orchestrator" : "relaywick";
}

// One stand-in started with a fault switch, on a free port.
struct Faulty {
    // Declared before the program and so destroyed after it: the Program goes first, then the
    // sandbox it runs in.
    Sandbox box;
    int port;
    std::unique_ptr<Program> program;

    // Returns without waiting for the port, since some switches never open it; a test that needs
    // answers polls with first_status. The variable is a parameter so that a test can set either
    // the shared switch or the one for a single program.
    Faulty(Which which, const std::string& variable, const std::string& value)
        : box(std::string("fault-") + name_of(which)), port(free_port()) {
        auto env = box.env();
        companion::env_set(env, variable, value);
        std::vector<std::string> args;
        if (which == Which::server) {
            companion::env_set(env, "TARNWELL_TOKEN", "t");
            companion::env_set(env, "TARNWELL_HOST_TOKEN", "h");
            args = {"--port", std::to_string(port)};
        } else if (which == Which::orchestrator) {
            // Tests read the daemon's state file back from this data folder, so its name has to
            // match the paths they build.
            args = {"daemon", "run", "--data-dir", box.dir("data").string(), "--daemon-host", "127.0.0.1",
                    "--daemon-port", std::to_string(port), "--opencode-bin", FAKE_OPENCODE_BIN,
                    "--opencode-host", "127.0.0.1", "--opencode-workdir", box.dir("work").string()};
        } else {
            // This program gets its port through the environment, the other two through arguments.
            companion::env_set(env, "RELAYWICK_HEALTH_PORT", std::to_string(port));
            args = {"serve", box.dir("work").string()};
        }
        program = std::make_unique<Program>(box, sidecar(name_of(which)), args, env);
    }

    // Status of GET path once the port answers (any status), -1 when it never does.
    int first_status(const std::string& path = "/health", std::chrono::seconds deadline = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end && program->running()) {
            auto res = client(port)->Get(path);
            if (res) return res->status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
};

const Which all[] = {Which::server, Which::orchestrator, Which::router};

TEST(FaultSwitches, ExitEarlyEndsWithTheGivenCodeBeforeListening) {
    // Each program gets another code (3, 4, 5), so an exit code fixed in a program could not pass
    // for all three.
    int code = 3;
    for (Which w : all) {
        Faulty f(w, "CORVINA_STANDIN_FAIL", "exit-early:" + std::to_string(code));
        auto status = f.program->wait(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << name_of(w);
        EXPECT_EQ(*status, code) << name_of(w);
        EXPECT_NE(f.program->err().find("exiting early with code " + std::to_string(code)), std::string::npos)
            << f.program->err();
        ++code;
    }
}

TEST(FaultSwitches, Health500AnswersStatus500) {
    for (Which w : all) {
        Faulty f(w, "CORVINA_STANDIN_FAIL", "health-500");
        // The first answer of any kind is returned, so a 200 given before the fault took hold
        // would fail here.
        EXPECT_EQ(f.first_status(), 500) << name_of(w);
        auto res = client(f.port)->Get("/health");
        ASSERT_TRUE(res);
        EXPECT_EQ(parse(res->body)["ok"], false) << name_of(w);
    }
}

TEST(FaultSwitches, HealthSlowDelaysOnlyTheHealthAnswer) {
    for (Which w : all) {
        Faulty f(w, "CORVINA_STANDIN_FAIL", "health-slow:1500");
        // Any status proves that the port is open, so a path the program may not know will do.
        std::string other = w == Which::server ? "/workspaces" : w == Which::orchestrator ? "/workspaces" : "/nothing";
        // Waits on the other path because a refused connection would also make the impatient
        // request fail, and the check below would then pass without any delay.
        ASSERT_NE(f.first_status(other), -1) << name_of(w);
        httplib::Client impatient("127.0.0.1", f.port);
        // 300 ms is well below the 1500 ms delay, so this client gives up before the answer is
        // due.
        impatient.set_read_timeout(std::chrono::milliseconds(300));
        EXPECT_FALSE(impatient.Get("/health")) << name_of(w) << ": a short deadline misses the health answer";
        auto patient = client(f.port)->Get("/health");
        ASSERT_TRUE(patient) << name_of(w);
        EXPECT_EQ(patient->status, 200) << name_of(w);
    }
}

TEST(FaultSwitches, HangNeverOpensThePortAndEndsOnlyBySignal) {
    for (Which w : all) {
        Faulty f(w, "CORVINA_STANDIN_FAIL", "hang");
        // Wait until it says it hangs: it has passed the point where it would listen.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (f.program->err().find("hanging without opening a port") == std::string::npos &&
               std::chrono::steady_clock::now() < end && f.program->running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(f.program->err().find("hanging without opening a port"), std::string::npos) << f.program->err();
        EXPECT_TRUE(f.program->running()) << name_of(w);
        EXPECT_FALSE(client(f.port)->Get("/health")) << name_of(w);
        // 128 plus the signal number is the usual form for an end by signal: SIGTERM is 15, so
        // 143.
        EXPECT_EQ(f.program->stop(), 128 + SIGTERM) << name_of(w);
    }
}

TEST(FaultSwitches, CrashAfterEndsWithCode1WhileServing) {
    for (Which w : all) {
        // The 2000 ms leave time to start serving before the crash; the wait of 30 s covers a slow
        // start as well.
        Faulty f(w, "CORVINA_STANDIN_FAIL", "crash-after:2000");
        auto status = f.program->wait(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << name_of(w);
        EXPECT_EQ(*status, 1) << name_of(w);
        // It had opened its port (the line follows the bind) before it crashed.
        std::string out = f.program->out();
        // The programs word this line in two ways, and either one will do.
        EXPECT_TRUE(out.find(" listening on http://127.0.0.1:") != std::string::npos ||
                    out.find("; health on http://127.0.0.1:") != std::string::npos)
            << name_of(w) << " never served: " << out;
        EXPECT_NE(f.program->err().find("crashing with code 1 (fault switch)"), std::string::npos) << f.program->err();
        if (w == Which::orchestrator) {
            // The state file outlives the crash and still names the pid of the OpenCode process
            // that the daemon had started.
            json state = parse(read_text(f.box.root() / "data" / "tarnwell-orchestrator-state.json"));
            EXPECT_TRUE(wait_gone(state["opencode"]["pid"].get<int>())) << "the crashing daemon takes OpenCode with it";
        }
    }
}

TEST(FaultSwitches, ProgramSpecificSwitchesAndTheirEffects) {
    {
        Faulty f(Which::server, "CORVINA_STANDIN_FAIL_TARNWELL_SERVER", "refuse-tokens");
        ASSERT_EQ(f.first_status(), 200);
        // The token is the one Faulty put into the environment, so a wrong token cannot be the
        // cause of the 503.
        auto res = client(f.port)->Post("/tokens", {{"X-Tarnwell-Host-Token", "h"}}, "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
    }
    {
        Faulty f(Which::server, "CORVINA_STANDIN_FAIL", "unhealthy");
        // Unlike health-500, this switch keeps the status at 200 and shows the fault in the body
        // alone.
        ASSERT_EQ(f.first_status(), 200);
        EXPECT_EQ(parse(client(f.port)->Get("/health")->body)["ok"], false);
    }
    {
        // Two switches in one value, separated by a comma; the checks below tell their effects
        // apart.
        Faulty f(Which::orchestrator, "CORVINA_STANDIN_FAIL_TARNWELL_ORCHESTRATOR", "unhealthy,no-opencode");
        ASSERT_EQ(f.first_status("/workspaces"), 200);
        fs::path state_file = f.box.root() / "data" / "tarnwell-orchestrator-state.json";
        bool opencode_ready = false;
        // Up to 300 rounds of 50 ms, about 15 s. Without this wait, "ok" could be false merely
        // because OpenCode was not up yet, which would prove nothing about the switch.
        for (int i = 0; i < 300 && !opencode_ready; ++i) {
            opencode_ready = read_text(state_file).find("actualVersion") != std::string::npos;
            if (!opencode_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(opencode_ready);
        json health = parse(client(f.port)->Get("/health")->body);
        EXPECT_EQ(health["ok"], false) << "unhealthy even with OpenCode up";
        EXPECT_FALSE(health.contains("opencode"));
        EXPECT_TRUE(health.contains("daemon"));
    }
    {
        // The per-program variable (even empty) overrides the shared one.
        Sandbox box("fault-override");
        // Built by hand because Faulty sets one switch variable and this case needs two.
        int port = free_port();
        auto env = box.env();
        companion::env_set(env, "CORVINA_STANDIN_FAIL", "exit-early:9");
        companion::env_set(env, "CORVINA_STANDIN_FAIL_RELAYWICK", "");
        companion::env_set(env, "RELAYWICK_HEALTH_PORT", std::to_string(port));
        Program router(box, sidecar("relaywick"), {"serve", box.dir("w").string()}, env);
        // Had the shared switch applied, the program would have ended with code 9 and never become
        // healthy.
        EXPECT_TRUE(wait_healthy(port)) << router.err();
    }
}

TEST(FaultSwitches, UnknownOrMalformedSwitchesAreRefused) {
    // In order: an unknown name, a missing number, text in place of a number, an exit code above
    // 255, a number for a switch that takes none, and a negative delay.
    const std::string values[] = {"explode", "exit-early", "exit-early:abc", "exit-early:300", "hang:5", "health-slow:-1"};
    for (const auto& value : values) {
        Faulty f(Which::router, "CORVINA_STANDIN_FAIL", value);
        auto status = f.program->wait(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << value;
        // Code 2 sets a refused value apart from a fault that ran: exit-early ends with the code
        // it was given and crash-after with 1.
        EXPECT_EQ(*status, 2) << value;
        EXPECT_NE(f.program->err().find("CORVINA_STANDIN_FAIL"), std::string::npos) << f.program->err();
    }
}

}  // namespace
}  // namespace companion_test
