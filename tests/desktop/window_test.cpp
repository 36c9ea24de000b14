// The window `main` and the bridge of its page: size and title, command
// round trips, the access check of facility calls, suppressed script
// dialogs, and pages of other origins kept out.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

// Width and height from a PNG's IHDR chunk.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    // PNG numbers are big-endian: the bytes 00 00 04 9C give 4 * 256 + 156 = 1180. Each char goes
    // through uint8_t first, since a signed 9C would be negative and fill the upper bits with
    // ones.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // The size test comes first because compare throws when its start lies past the end. 24 bytes
    // cover the 8-byte signature, the chunk's length and type, and the two sizes. Position 1 skips
    // the signature's non-text first byte. Anything else gives 0 by 0, which no expected size
    // matches.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST(DesktopWindow, OpensTheEmbeddedPageInTheMainWindow) {
    AppSession app;
    EXPECT_EQ(app.title(), "Corvina");
    EXPECT_EQ(app.run("return location.origin + location.pathname"), "corvina-app://localhost/");
    // The same size is asked of the page, the driver, the host and the screenshot. The page counts
    // CSS pixels and the screenshot image pixels, so the test needs a display scale of 1.
    EXPECT_EQ(app.run("return [innerWidth, innerHeight]"), json::array({1180, 820}));
    json rect = app.driver().call("GET", "/session/" + app.session() + "/window/rect");
    EXPECT_EQ(rect["width"], 1180);
    EXPECT_EQ(rect["height"], 820);
    EXPECT_EQ(app.host("window", "inner_size"), (json{{"ok", {{"width", 1180}, {"height", 820}}}}));
    EXPECT_EQ(app.host("window", "title"), (json{{"ok", "Corvina"}}));
    EXPECT_EQ(app.host("window", "list"), (json{{"ok", {"main"}}}));
    EXPECT_EQ(png_size(app.screenshot_png()), std::make_pair(1180u, 820u));
}

// The interface's router moves between routes of the page with the history.
TEST(DesktopWindow, ThePageChangesItsAddressBetweenItsRoutes) {
    AppSession app;
    EXPECT_EQ(app.run("history.pushState({}, '', '/session/ses_1'); return location.pathname"), "/session/ses_1");
    EXPECT_EQ(app.run("history.replaceState({}, '', '/settings/general?x=1'); return location.pathname + location.search"),
              "/settings/general?x=1");
    // The bridge object must outlive the route changes, which alter the address without loading a
    // new document.
    EXPECT_EQ(app.run("return typeof window.__CORVINA__"), "object");
}

TEST(DesktopWindow, CommandsRoundTripThroughTheBridge) {
    AppSession app;
    json info = app.invoke("app_build_info");
    // Asserted rather than expected, because the lines below index into "ok".
    ASSERT_TRUE(info.contains("ok")) << info.dump();
    EXPECT_EQ(info["ok"]["version"], "0.11.199");
    EXPECT_EQ(info["ok"]["tarnwellDevMode"], false);
    EXPECT_TRUE(info["ok"]["buildEpoch"].is_string());
    // The same answer twice in a row: commands queue and answer in order.
    json both = app.run_async(
        "const done = arguments[0];"
        "Promise.all([1, 2, 3].map(() => window.__CORVINA__.invoke('app_build_info')))"
        ".then((r) => done(r.map((x) => x.version)), (e) => done(String(e)));");
    // A rejected call reaches done as String(e), so a failure shows here as its text in place of
    // the array.
    EXPECT_EQ(both, json::array({"0.11.199", "0.11.199", "0.11.199"}));

    // Failures reach the page as the error text itself; a byte payload fails
    // every keyed argument; answers carry any text unchanged.
    struct Case {
        // A JavaScript expression that yields a promise; the loop below appends the handlers that
        // end the script.
        const char* script;
        json want;
    } cases[] = {
        {"window.__CORVINA__.invoke('no_such_command')", {{"err", "Command no_such_command not found"}}},
        {"window.__CORVINA__.invoke('set_window_decorations', new Uint8Array([1, 2]))",
         {{"err", "invalid args `decorations` for command `set_window_decorations`: command set_window_decorations "
                  "expected a value for key decorations but the IPC call used a bytes payload"}}},
        {"window.__CORVINA__.invoke('set_window_decorations', {decorations: 'yes'})",
         {{"err", "invalid args `decorations` for command `set_window_decorations`: invalid type: string \"yes\", "
                  "expected a boolean"}}},
        {R"JS(window.__CORVINA__.host('path', 'join', {paths: ['/a', 'q"uote\\\n\u2028\u2029</script>', '\u4e2d\u6587']}))JS",
         {{"ok", "/a/q\"uote\\\n\u2028\u2029</script>/\u4e2d\u6587"}}},
    };
    // Both outcomes are wrapped, so a rejection is compared like an answer instead of leaving the
    // script waiting. The last case is a raw literal: JavaScript decodes its escapes, while the
    // wanted text writes the same characters with C++ escapes. It mixes a quote, a backslash, a
    // newline, the two Unicode line separators and a closing script tag, which careless quoting
    // into a script would break.
    for (auto& c : cases) {
        EXPECT_EQ(app.run_async(std::string("const done = arguments[0];") + c.script +
                                ".then((v) => done({ok: v}), (e) => done({err: e}));"),
                  c.want)
            << c.script;
    }
}

TEST(DesktopWindow, FacilityCallsPassTheAccessCheck) {
    AppSession app;
    const char* refused[][2] = {
        {"window", "set_title"},  {"window", "set_decorations"}, {"window", "set_size"}, {"dialog", "message"},
        {"dialog", "confirm"},    {"dialog", "ask"},             {"shell", "execute"},  {"shell", "spawn"},
        {"shell", "kill"},        {"deep-link", "register"},     {"webview", "create_webview_window"},
    };
    for (auto& [facility, operation] : refused) {
        // Every operation gets the same arguments, whether it uses them or not, and the error must
        // name the exact facility and operation.
        EXPECT_EQ(app.host(facility, operation, {{"title", "Hijacked"}, {"program", "sh"}}),
                  (json{{"err", std::string("Command ") + facility + "." + operation + " not allowed by ACL"}}));
    }
    // An error alone would not show that set_title had no effect, so the title is read again.
    EXPECT_EQ(app.title(), "Corvina");
    // These two fail with a platform error, which must stay distinct from the access refusal
    // above.
    EXPECT_EQ(app.host("menu", "create"), (json{{"err", "menu.create is not available on this platform"}}));
    EXPECT_EQ(app.host("tray", "create"), (json{{"err", "tray.create is not available on this platform"}}));

    EXPECT_EQ(app.host("app", "name"), (json{{"ok", "Corvina"}}));
    EXPECT_EQ(app.host("app", "version"), (json{{"ok", "0.11.199"}}));
    EXPECT_EQ(app.host("app", "identifier"), (json{{"ok", "com.quorvex.corvina"}}));
    EXPECT_EQ(app.host("path", "resolve_directory", {{"directory", "home"}}), (json{{"ok", app.home().string()}}));
    // The parts join to /a/b/../c, and the parent step then removes b, leaving /a/c.
    EXPECT_EQ(app.host("path", "join", {{"paths", {"/a", "b", "../c"}}}), (json{{"ok", "/a/c"}}));
    // Also shows that the refused set_decorations call above changed nothing.
    EXPECT_EQ(app.host("window", "is_decorated"), (json{{"ok", true}}));

    EXPECT_EQ(app.host("webview", "set_zoom", {{"value", 1.25}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(app.run("return innerWidth"), 944);  // 1180 / 1.25: the page is scaled
    EXPECT_EQ(app.host("webview", "set_zoom", {{"value", "big"}}), (json{{"err", "invalid args `value`: expected a number"}}));
}

TEST(DesktopWindow, ImagesAreHeldByTheHostUntilClosed) {
    AppSession app;
    json pixels = json::array();
    // Two by two pixels of four channels need 16 bytes. The values run 0, 16, 32 up to 240: all
    // fit in a byte and all differ, so swapped channels or rows would show when the pixels are
    // read back.
    for (int i = 0; i < 16; ++i) pixels.push_back(i * 16);
    json made = app.host("image", "from_rgba", {{"rgba", pixels}, {"width", 2}, {"height", 2}});
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    // The handle is kept as JSON and passed back as it came, so the test does not depend on its
    // type.
    json rid = made["ok"]["rid"];
    EXPECT_EQ(app.host("image", "size", {{"rid", rid}}), (json{{"ok", {{"width", 2}, {"height", 2}}}}));
    EXPECT_EQ(app.host("image", "rgba", {{"rid", rid}}), (json{{"ok", pixels}}));
    EXPECT_EQ(app.host("resource", "close", {{"rid", rid}}), (json{{"ok", nullptr}}));
    // Closing must drop the host's entry, so the same handle is now unknown.
    EXPECT_EQ(app.host("image", "size", {{"rid", rid}}), (json{{"err", "Unknown image resource"}}));
    // Three bytes against the 2 * 2 * 4 = 16 that the stated size needs.
    EXPECT_EQ(app.host("image", "from_rgba", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 2}}),
              (json{{"err", "RGBA data does not match the width and height"}}));
    EXPECT_EQ(app.host("image", "from_path", {{"path", "/etc/passwd"}}), (json{{"err", "Not allowed to read path /etc/passwd"}}));
    // rfind with position 0 is a starts-with test; the rest of the message is left open.
    EXPECT_EQ(app.host("image", "from_bytes", {{"bytes", {1, 2, 3}}})["err"].get<std::string>().rfind(
                  "Failed to decode the image: ", 0),
              0u);
}

TEST(DesktopWindow, ThePageRunsUnderItsContentSecurityPolicy) {
    AppSession app;
    // The violation listener is added before the inline script, or its event could be missed. The
    // events are dispatched asynchronously, so the result is sent only after 200 ms. The eval
    // error is caught and its name kept, which lets the script go on to report everything in one
    // object.
    json got = app.run_async(R"JS(
      const done = arguments[0];
      const out = { violations: [] };
      document.addEventListener('securitypolicyviolation', (e) => out.violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      try { out.evaluated = eval('1 + 1'); } catch (e) { out.evaluated = e.name; }
      setTimeout(() => { out.inlineRan = window.__inlineRan === true; done(out); }, 200);
    )JS");
    EXPECT_EQ(got["inlineRan"], false);
    // Had eval been allowed, this would be the number 2.
    EXPECT_EQ(got["evaluated"], "EvalError");
    // Searched for rather than compared as a whole list, because the blocked eval can report a
    // violation of its own.
    EXPECT_NE(std::find(got["violations"].begin(), got["violations"].end(), "script-src-elem"), got["violations"].end())
        << got.dump();
}

TEST(DesktopWindow, ThePagesOwnDialogsShowNothing) {
    AppSession app;
    // Each call must return at once as if dismissed. alert gives undefined, which becomes null
    // inside a JSON array; confirm gives false and prompt gives null, not its default 'd'.
    EXPECT_EQ(app.run("return [alert('a'), confirm('b'), prompt('c', 'd')]"), json::array({nullptr, false, nullptr}));
    try {
        app.driver().call("GET", "/session/" + app.session() + "/alert/text");
        ADD_FAILURE() << "a dialog is open";
    } catch (const WebDriverError& e) {
        // The code is checked too, so that a failed connection or a lost session does not pass for
        // "no dialog".
        EXPECT_EQ(e.code, "no such alert");
    }
}

TEST(DesktopWindow, OtherOriginsNeitherReplaceThePageNorReachTheBridge) {
    AppSession app;
    // A message without the host's key, as a frame of another origin would
    // send it, is not acted on: a command it names does not run. The call
    // behind it goes to the same command thread, so once that one answers
    // the forged one would have run.
    fs::path folder = app.home() / "forged";
    // The folder must exist and start out empty, since is_empty below throws on a missing path and
    // any entry in it counts as proof that the command ran.
    fs::create_directories(folder);
    json workspace = {{"folderPath", folder.string()}, {"name", "forged"}, {"preset", "minimal"}};
    // Posts straight to the native handler, past the bridge's own functions, once with no key and
    // once with a wrong one. The arrow function has no arguments object of its own, so
    // arguments[0] inside it is still the workspace passed to the script.
    app.run(
        "const channel = window.webkit.messageHandlers.corvina;"
        "const message = (key) => JSON.stringify({kind: 'invoke', command: 'workspace_create', args: arguments[0],"
        " id: 'forged.1', ...(key ? {key} : {})});"
        "channel.postMessage(message(null)); channel.postMessage(message('0123')); return true",
        json::array({workspace}));
    EXPECT_TRUE(app.invoke("engine_info").contains("ok"));
    EXPECT_TRUE(fs::is_empty(folder)) << "the forged command ran";

    app.run("location.href = 'https://example.invalid/landing?x=1'; return null");
    ASSERT_TRUE(wait_until([&] { return !app.opened().empty(); }, 10s)) << "not handed to the system's handler";
    // The whole list is compared: the address must arrive once, with its query intact.
    EXPECT_EQ(app.opened(), std::vector<std::string>{"https://example.invalid/landing?x=1"});
    // The script still runs in the original page, so the navigation was cancelled as well as
    // handed on.
    EXPECT_EQ(app.run("return location.origin"), "corvina-app://localhost");
    EXPECT_EQ(app.run("return typeof window.__CORVINA__"), "object");
}

// The automation session ends with the crashed page, so the reload is seen
// from outside: a new web process serves the window of the same program.
TEST(DesktopWindow, APageWhoseProcessDiesIsLoadedAgain) {
    AppSession app;
    auto web_processes = [&] {
        std::vector<pid_t> out;
        for (pid_t child : children_of(app.app_pid())) {
            // Linux keeps only 15 characters of a process name, so WebKitWebProcess loses its last
            // letter here.
            if (process_name(child) == "WebKitWebProces") out.push_back(child);
        }
        return out;
    };
    auto before = web_processes();
    // Exactly one is required, because before[0] is the process that gets killed.
    ASSERT_EQ(before.size(), 1u);
    // SIGKILL cannot be caught, so the page process ends without any cleanup, as in a crash.
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            auto now = web_processes();
            // The count alone would also hold before the old process is gone, so the pid must
            // differ too; an empty list in between just means another try.
            return now.size() == 1 && now[0] != before[0];
        },
        20s))
        << "no new page process";
    // The new page process must belong to the same program, not to a restarted one.
    EXPECT_TRUE(process_alive(app.app_pid()));
}

}  // namespace
}  // namespace corvina::desktop
