/*
 * Runs the real application under WebKitWebDriver inside a throwaway folder tree and lets a test
 * act through its page. The constructor builds the tree and environment, starts the driver, opens
 * a session that launches the application, and returns once the page offers its bridge. Scripts
 * then go through the driver, and bridge calls come back as {ok: …} or {err: …} objects. Addresses
 * the application opens go to a script that records them in a file, which is read back on request.
 * Stopping closes the session before the driver and deletes the tree last.
 */
#include "support/app_session.h"

#include "support/display.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#ifndef CORVINA_BINARY
#error "CORVINA_BINARY must name the executable under test"
#endif

namespace corvina::desktop {

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer. The
// subfolders are the ones app_environment points the variables at.
fs::path make_root() {
    std::string tmpl = (fs::temp_directory_path() / "app-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path root(tmpl);
    for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp"}) fs::create_directories(root / sub);
    ::chmod((root / "runtime").c_str(), 0700);
    return root;
}

// Missing parent folders are created first. The permissions are set after writing and default to
// owner read and write, so a script has to ask for the execute bit.
void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

// A stand-in for the system's default handler that records each address.
void install_recording_opener(const fs::path& root) {
    fs::path script = root / "opener.sh";
    // Each call appends its first argument as one line, the format opened() reads back.
    write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.txt").string() + "'\n",
          fs::perms::owner_all);
    // %u hands the handler a single address as its first argument. The entry has to sit under
    // data/applications, because XDG_DATA_HOME points to data.
    write(root / "data" / "applications" / "corvina-test-opener.desktop",
          "[Desktop Entry]\nType=Application\nName=Recording opener\nNoDisplay=true\nExec=" + script.string() +
              " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
              "x-scheme-handler/tel;inode/directory;text/plain;application/octet-stream;\n");
    // Declaring the types in the entry does not make it the default; this list does, so that a
    // handler installed on the machine is not picked instead.
    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                             "x-scheme-handler/tel", "inode/directory", "text/plain", "application/octet-stream"}) {
        defaults += std::string(type) + "=corvina-test-opener.desktop\n";
    }
    write(root / "config" / "mimeapps.list", defaults);
}

// An asynchronous WebDriver script gets its completion callback as the last argument, after the
// caller's own. undefined becomes null because JSON would drop the key and leave {} instead of
// {ok: null}. A rejection with a string is kept as it is, an object with a message gives that
// message, and anything else is converted to text.
std::string wrap_outcome_script(const std::string& call) {
    return "const done = arguments[arguments.length - 1];" + call +
           ".then((value) => done({ ok: value === undefined ? null : value }),"
           " (e) => done({ err: typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e) }));";
}

}  // namespace

// CORVINA_BIN names another build's executable (a benchmark comparing two).
std::string corvina_binary() {
    // An empty variable counts as unset.
    const char* other = std::getenv("CORVINA_BIN");
    return other && *other ? other : CORVINA_BINARY;
}

Env app_environment(const fs::path& root) {
    return {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_STATE_HOME", (root / "state").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
        {"XDG_CONFIG_DIRS", "/etc/xdg"},
        {"TMPDIR", (root / "tmp").string()},
        {"DISPLAY", virtual_display()},
        {"LANG", "C.UTF-8"},
        {"NO_AT_BRIDGE", "1"},
        // No session bus: nothing is activated or autolaunched by the tests.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-session-bus").string()},
    };
}

// The order matters: `prepare` runs after the opener is installed, so a test can replace its
// files, and both it and extra_env come before the driver starts, because the application is
// launched by the driver.
AppSession::AppSession(AppOptions options) : m_root(make_root()), m_env(app_environment(m_root)) {
    install_recording_opener(m_root);
    if (options.prepare) options.prepare(m_root);
    for (auto& [k, v] : options.extra_env) m_env[k] = v;
    m_port = free_port();
    m_driver = WebDriver(m_port);
    SpawnOptions spawn;
    spawn.output_file = (m_root / "driver.log").string();
    m_driver_process = Child({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(m_port)}, m_env, spawn);
    if (!wait_until([&] { return m_driver.ready(); }, 60s, 50ms)) throw std::runtime_error("WebKitWebDriver did not start");
    // The script timeout is in milliseconds, so an asynchronous bridge call may take up to two
    // minutes before the driver gives up on it.
    json capabilities = {{"alwaysMatch",
                          {{"webkitgtk:browserOptions", {{"binary", corvina_binary()}, {"args", options.args}}},
                           {"timeouts", {{"script", 120000}}}}}};
    m_session = m_driver.new_session(capabilities);
    // The application is a child of the driver, so its process id is found by name among the
    // driver's children. A timeout is not an error here; the wait for the bridge below decides
    // whether startup failed.
    wait_until(
        [&] {
            auto apps = children_of(m_driver_process.pid());
            for (pid_t pid : apps) {
                if (process_name(pid) == "corvina") m_app_pid = pid;
            }
            return m_app_pid > 0;
        },
        60s);
    // Scripts can fail while the page is still loading, so a driver error counts as "not yet" and
    // the polling goes on.
    bool bridge = wait_until(
        [&] {
            try {
                return run("return typeof window.__CORVINA__ === 'object' && document.readyState === 'complete'") == true;
            } catch (const WebDriverError&) {
                return false;
            }
        },
        90s, 50ms);
    if (!bridge) throw std::runtime_error("the page never offered the bridge");
}

AppSession::~AppSession() { stop(); }

// May be called before the destructor calls it again: clearing the session id keeps the session
// from being deleted twice. The log is read after the driver has stopped and before its folder is
// removed.
void AppSession::stop() {
    if (!m_session.empty()) {
        try {
            m_driver.delete_session(m_session);
        } catch (const WebDriverError&) {
            // The application may already be gone.
        }
        m_session.clear();
    }
    m_driver_process.stop();
    // CORVINA_DUMP_DRIVER_LOG=1: the driver's log (the application's output) on stderr, to see why a step failed.
    if (std::getenv("CORVINA_DUMP_DRIVER_LOG")) {
        std::ifstream in(m_root / "driver.log");
        std::cerr << "=== driver.log\n" << in.rdbuf() << "\n=== end\n";
    }
    // The error code keeps a failed removal from throwing, which matters because the destructor
    // comes through here.
    std::error_code ec;
    if (!m_root.empty() && !std::getenv("CORVINA_KEEP_TEST_FILES")) fs::remove_all(m_root, ec);
}

json AppSession::run(const std::string& script, const json& args) { return m_driver.execute(m_session, script, args); }

json AppSession::run_async(const std::string& script, const json& args) {
    return m_driver.execute_async(m_session, script, args);
}

json AppSession::host(const std::string& facility, const std::string& operation, const json& args) {
    // Three arguments are passed, so the callback the wrapper looks for is arguments[3].
    return run_async(wrap_outcome_script("window.__CORVINA__.host(arguments[0], arguments[1], arguments[2])"),
                     json::array({facility, operation, args}));
}

json AppSession::invoke(const std::string& command, const json& args) {
    return run_async(wrap_outcome_script("window.__CORVINA__.invoke(arguments[0], arguments[1])"),
                     json::array({command, args}));
}

std::string AppSession::title() { return m_driver.call("GET", "/session/" + m_session + "/title").get<std::string>(); }

namespace {

// WebKitGTK painting without compositing answers a screenshot after its next
// paint, which a still page never makes (on a busy machine the page has long
// finished drawing when the request comes): a transparent pixel in the corner
// moves every frame while the screenshot is taken.
const char* const kRepaintWhileShooting = R"js(
  if (window.__shotRepaint) return;
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;background:transparent;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(box);
  let n = 0;
  const frame = () => {
    box.style.transform = 'translateX(' + (n++ % 2) + 'px)';
    window.__shotRepaint.id = requestAnimationFrame(frame);
  };
  window.__shotRepaint = { box, id: requestAnimationFrame(frame) };)js";
// `id` is renewed on every frame, so this cancels the pending one. It has to happen before the
// delete, or the next frame would set `id` on an undefined object.
const char* const kRepaintDone = R"js(
  const r = window.__shotRepaint;
  if (!r) return;
  cancelAnimationFrame(r.id);
  r.box.remove();
  delete window.__shotRepaint;)js";

}  // namespace

// The repainting pixel is removed on both paths, also when the request throws, so that it does not
// go on moving in the page under test.
std::string AppSession::screenshot_png() {
    run(kRepaintWhileShooting);
    std::string b64;
    try {
        b64 = m_driver.call("GET", "/session/" + m_session + "/screenshot").get<std::string>();
    } catch (...) {
        run(kRepaintDone);
        throw;
    }
    run(kRepaintDone);
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // `bits` is the number of bits held beyond one full byte, so it starts at -8. For "TWFu", T
    // (19) gives -2 and no output; W (22) makes the value 1238 with bits 4, and 1238 >> 4 = 77 is
    // "M".
    int value = 0, bits = -8;
    for (char c : b64) {
        auto pos = alphabet.find(c);
        // Characters outside the alphabet, such as "=" padding or line breaks, add no bits.
        if (pos == std::string::npos) continue;
        value = (value << 6) + static_cast<int>(pos);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// Before the first address is recorded the file does not exist; the stream then fails to open and
// the result is an empty list.
std::vector<std::string> AppSession::opened() {
    std::ifstream in(m_root / "opened.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace corvina::desktop
