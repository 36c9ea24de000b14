// Closing the window and starting `corvina` again at once, as a person does:
// the window is closed from the window system, and the new launch comes as
// soon as the window has left the screen, while the closing instance is
// still ending its engine (idle, or in the middle of a reply; the engine's
// OpenCode takes a few seconds to end). The new launch still opens its own
// window, seen on the X display, and stays running.
#include "support/app_session.h"
#include "support/display.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#ifndef CORVINA_FAKE_MODEL
#error "CORVINA_FAKE_MODEL must name the fake model server"
#endif

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return {};
}

// The fake OpenAI-compatible model, run as a program: a prompt marked
// `hold=` streams its first words and then never finishes.
struct FakeModel {
    int port = free_port();
    fs::path log = fs::temp_directory_path() / ("relaunch-fake-model-" + std::to_string(::getpid()) + ".log");
    Child server{{find_on_path("node"), CORVINA_FAKE_MODEL, "--port", std::to_string(port)},
                 {{"PATH", "/usr/local/bin:/usr/bin:/bin"}},
                 SpawnOptions{.output_file = log.string(), .keep_fds = {}}};
    httplib::Client client{"127.0.0.1", port};

    bool ready() { return static_cast<bool>(client.Get("/v1/models")); }
    // Chat requests (not title requests) received so far.
    int chats() {
        auto res = client.Get("/fake/requests");
        if (!res || res->status != 200) return 0;
        int n = 0;
        for (auto& r : json::parse(res->body)) n += r.value("kind", "") == "chat" ? 1 : 0;
        return n;
    }
    ~FakeModel() {
        server.stop();
        fs::remove(log);
    }
};

// An `opencode` that takes a few seconds to end once asked to, as OpenCode
// does on a busy machine; it notes when it has ended.
fs::path slow_ending_opencode(const fs::path& dir, const fs::path& bundled) {
    fs::path program = dir / "opencode";
    fs::create_directories(dir);
    // The background OpenCode ignores SIGINT (an asynchronous command of a
    // shell), so the wrapper ends it with SIGTERM.
    std::ofstream(program) << "#!/bin/sh\n"
                           << "'" << bundled.string() << "' \"$@\" &\n"
                           << "child=$!\n"
                           << "trap 'sleep 3; kill -TERM $child 2>/dev/null; wait $child; : > \""
                           << (dir / "ended").string() << "\"; exit 0' INT TERM\n"
                           << "wait $child\n"
                           << "status=$?\n"
                           << ": > '" << (dir / "ended").string() << "'\n"
                           << "exit $status\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

json fake_provider(int port) {
    return {{"$schema", "https://opencode.ai/config.json"},
            {"provider",
             {{"fake",
               {{"npm", "@ai-sdk/openai-compatible"},
                {"name", "Fake"},
                {"options", {{"baseURL", "http://127.0.0.1:" + std::to_string(port) + "/v1"}, {"apiKey", "x"}}},
                {"models", {{"fake-model", {{"name", "Fake Model"}}}}}}}}},
            {"model", "fake/fake-model"},
            {"small_model", "fake/fake-model"},
            {"enabled_providers", {"fake"}},
            {"autoupdate", false},
            {"share", "disabled"}};
}

// A mapped top-level window of `pid` on the test display, titled as the
// application titles its window.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(virtual_display().c_str())) {
        // A window may go between the listing of the screen's windows and
        // the questions about one of them: that one is simply not shown.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ready() const { return m_display != nullptr; }

    bool shows_window_of(pid_t pid) { return window_of(pid) != None; }

    // Asks the window of `pid` to close as the window manager's close button
    // does (WM_DELETE_WINDOW); false when it has no window on the screen.
    bool close_window_of(pid_t pid) {
        Window w = window_of(pid);
        if (w == None) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        bool sent = XSendEvent(m_display, w, False, NoEventMask, &event) != 0;
        XFlush(m_display);
        return sent;
    }

private:
    Window window_of(pid_t pid) {
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return None;
        Window found = None;
        for (unsigned i = 0; i < count && found == None; ++i) {
            if (is_window_of(children[i], pid)) found = children[i];
        }
        if (children) XFree(children);
        return found;
    }

    bool is_window_of(Window w, pid_t pid) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(m_display, w, &attrs) || attrs.map_state != IsViewable) return false;
        Atom pid_atom = XInternAtom(m_display, "_NET_WM_PID", True);
        if (pid_atom == None) return false;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        bool ours = XGetWindowProperty(m_display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                                       &data) == Success &&
                    data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        char* name = nullptr;
        bool titled = ours && XFetchName(m_display, w, &name) && name && std::string(name) == "Corvina";
        if (name) XFree(name);
        return titled;
    }
    Display* m_display;
};

struct Case {
    const char* name;
    bool streaming;  // a reply is half-way when the window closes
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DesktopRelaunch : public ::testing::TestWithParam<Case> {};

TEST_P(DesktopRelaunch, StartingAgainAtOnceOpensTheWindow) {
    FakeModel model;
    ASSERT_TRUE(wait_until([&] { return model.ready(); }, 30s)) << read_text(model.log);
    AppSession app({.extra_env = {{"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                                  {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"}}});
    Screen screen;
    ASSERT_TRUE(screen.ready());
    pid_t old_pid = app.app_pid();
    ASSERT_TRUE(screen.shows_window_of(old_pid)) << "the first window is not on the screen";

    fs::path project = app.home() / "project";
    fs::create_directories(project);
    std::ofstream(project / "opencode.json") << fake_provider(model.port).dump(2);
    fs::path bundled = fs::path(corvina_binary()).parent_path() / "sidecars" / "opencode";
    fs::path slow = app.root() / "slow-opencode";
    json started = app.invoke("engine_start", {{"projectDir", project.string()},
                                               {"opencodeBinPath", slow_ending_opencode(slow, bundled).string()},
                                               {"runtime", "direct"},
                                               {"preferSidecar", false}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    json engine = started["ok"];

    if (GetParam().streaming) {
        std::string base = engine["baseUrl"];
        httplib::Client oc(base);
        oc.set_basic_auth(engine["opencodeUsername"].get<std::string>(), engine["opencodePassword"].get<std::string>());
        oc.set_read_timeout(60, 0);
        std::string directory = "?directory=" + httplib::detail::encode_query_param(project.string());
        auto session = oc.Post("/session" + directory, "{}", "application/json");
        ASSERT_TRUE(session && session->status == 200) << (session ? session->body : "no answer");
        std::string id = json::parse(session->body)["id"];
        json prompt = {{"parts", {{{"type", "text"}, {"text", "[scenario:plain hold=never holdAfter=1] hello"}}}}};
        auto sent = oc.Post("/session/" + id + "/prompt_async" + directory, prompt.dump(), "application/json");
        ASSERT_TRUE(sent && sent->status / 100 == 2) << (sent ? sent->body : "no answer");
        ASSERT_TRUE(wait_until([&] { return model.chats() > 0; }, 90s)) << "the reply never started";
    }

    ASSERT_TRUE(screen.close_window_of(old_pid));
    ASSERT_TRUE(wait_until([&] { return !screen.shows_window_of(old_pid); }, 30s)) << "the window did not close";
    SpawnOptions options;
    options.output_file = (app.root() / "relaunch.log").string();
    Child again({corvina_binary()}, app.env(), options);
    // The launch came while the closed instance was still ending its engine.
    EXPECT_TRUE(process_alive(old_pid)) << "the closed instance had already ended";
    EXPECT_FALSE(fs::exists(slow / "ended")) << "the engine had already ended";
    bool shown = wait_until([&] { return screen.shows_window_of(again.pid()) || !again.running(); }, 180s) &&
                 again.running();
    EXPECT_TRUE(shown) << "no window; the launch said:\n" << read_text(app.root() / "relaunch.log");
    EXPECT_TRUE(wait_until([&] { return !process_alive(old_pid); }, 120s)) << "the closed instance never ended";
    EXPECT_TRUE(again.running()) << read_text(app.root() / "relaunch.log");
    again.stop(20s);
}

INSTANTIATE_TEST_SUITE_P(Engine, DesktopRelaunch,
                         ::testing::Values(Case{"Idle", false}, Case{"ReplyStreaming", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvina::desktop
