// A scriptable stand-in for the `opencode` program, for the engine tests.
//
// FAKE_OPENCODE_SCRIPT names a JSON file. Each `serve` run takes the next
// entry of "runs" (the last one repeats) and, when "record" names a folder,
// writes run-N.json there (pid, process group, arguments, environment,
// working folder, start time) and run-N.exit.json when it ends by itself.
// Run fields: "stdout"/"stderr" (printed at once), "exitAfterMs" with
// "exitCode", "healthDelayMs" (before listening), "listen" (default true),
// "healthWaitFor" (a file that must exist before listening; a port taken by
// then ends it at once as it ends OpenCode), "exitWaitFor" (a
// file whose appearance ends it with "exitCode", once it said it listens), "answerWaitFor"
// (a file that must exist before the health is answered), "grandchild" (a
// child process that stays), "ignoreTerm", "ignoreSignals" (TERM, INT and
// HUP), "holdLock" (a lock folder of that
// name that it takes the way OpenCode does, under
// $XDG_STATE_HOME/opencode/locks, and never gives back); run-N.json names
// the lock folders there at its start ("locksAtStart"). Without a script it serves until
// stopped. `--version` prints "version" on "versionStream";
// `serve --help` prints help and exits with "helpExit"; "hangMs" delays both.
// The health endpoint checks Basic credentials against the environment; the
// requests an ending engine makes first (GET /agent and /config/providers,
// POST /global/dispose) are answered and noted in run-N.requests.jsonl.
// `mcp auth NAME` records mcp-N.json (arguments, working folder, what
// standard input is and holds, pid, process group) and prints "mcpStdout" and
// "mcpStderr"; with "mcpWaitFor" it waits until that file exists, with
// "mcpHang" it never ends (a grandchild too, and SIGTERM ignored); then it
// exits with "mcpExit".
#include "common/http.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json load_script() {
    const char* path = std::getenv("FAKE_OPENCODE_SCRIPT");
    if (!path) return json::object();
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = json::parse(ss.str(), nullptr, false);
    return doc.is_object() ? doc : json::object();
}

void write_json(const fs::path& path, const json& value) {
    fs::path tmp = path;
    tmp += ".tmp";
    std::ofstream(tmp) << value.dump(2);
    fs::rename(tmp, path);
}

// Claims the next run number in the record folder.
int claim_run(const fs::path& dir) {
    for (int n = 0; n < 10000; ++n) {
        int fd = ::open((dir / ("run-" + std::to_string(n) + ".claim")).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) {
            ::close(fd);
            return n;
        }
    }
    return 9999;
}

std::string base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int val = 0, bits = -6;
    for (unsigned char c : in) {
        val = (val << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(k[(val >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    if (bits > -6) out.push_back(k[((val << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

std::string arg_after(int argc, char** argv, const std::string& flag) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (flag == argv[i]) return argv[i + 1];
    }
    return {};
}

void pause_ms(const json& run, const char* key) {
    if (run.contains(key)) std::this_thread::sleep_for(std::chrono::milliseconds(run[key].get<int>()));
}

int serve(int argc, char** argv, const json& script) {
    json runs = script.value("runs", json::array());
    fs::path record = script.value("record", std::string());
    int n = record.empty() ? 0 : claim_run(record);
    json run = runs.empty() ? json::object() : runs[std::min<size_t>(n, runs.size() - 1)];

    if (run.value("ignoreTerm", false)) ::signal(SIGTERM, SIG_IGN);
    if (run.value("ignoreSignals", false)) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_IGN);
    }
    pid_t grandchild = 0;
    if (run.value("grandchild", false)) {
        grandchild = ::fork();
        if (grandchild == 0) {
            for (;;) ::pause();
        }
    }
    fs::path locks = std::getenv("XDG_STATE_HOME") ? fs::path(std::getenv("XDG_STATE_HOME")) / "opencode" / "locks"
                                                   : fs::path();
    json locks_at_start = json::array();
    std::error_code ec;
    if (!locks.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(locks, ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (auto& name : names) locks_at_start.push_back(name);
    }
    if (run.contains("holdLock") && !locks.empty()) {
        fs::path lock = locks / run["holdLock"].get<std::string>();
        fs::create_directories(lock, ec);
        std::ofstream(lock / "heartbeat");
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        std::ofstream(lock / "meta.json") << json{{"token", "fake"}, {"pid", ::getpid()}, {"hostname", host},
                                                  {"createdAt", "2026-01-01T00:00:00.000Z"}}
                                                 .dump();
    }
    if (!record.empty()) {
        json env = json::object();
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        json args = json::array();
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        write_json(record / ("run-" + std::to_string(n) + ".json"),
                   {{"pid", ::getpid()}, {"pgid", ::getpgrp()}, {"args", args}, {"env", env},
                    {"cwd", fs::current_path().string()}, {"startMs", now_ms()}, {"grandchildPid", grandchild},
                    {"locksAtStart", locks_at_start}});
    }
    std::cout << run.value("stdout", std::string()) << std::flush;
    std::cerr << run.value("stderr", std::string()) << std::flush;

    if (run.contains("exitAfterMs")) {
        int code = run.value("exitCode", 0);
        int after = run["exitAfterMs"].get<int>();
        std::thread([=] {
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
            if (!record.empty()) {
                write_json(record / ("run-" + std::to_string(n) + ".exit.json"), {{"exitMs", now_ms()}});
            }
            std::_Exit(code);
        }).detach();
    }
    pause_ms(run, "healthDelayMs");
    if (run.contains("healthWaitFor")) {
        fs::path gate = run["healthWaitFor"].get<std::string>();
        while (!fs::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.value("listen", true)) {
        for (;;) ::pause();
    }
    std::string user = std::getenv("OPENCODE_SERVER_USERNAME") ? std::getenv("OPENCODE_SERVER_USERNAME") : "opencode";
    const char* pass = std::getenv("OPENCODE_SERVER_PASSWORD");
    httplib::Server server;
    // Bound as OpenCode binds: a port whose last connections linger in
    // TIME_WAIT is usable again, as the core's check of a port assumes.
    companion::reuse_address_only(server);
    fs::path answer_gate = run.value("answerWaitFor", std::string());
    server.Get("/global/health", [&](const httplib::Request& req, httplib::Response& res) {
        while (!answer_gate.empty() && !fs::exists(answer_gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pass && req.get_header_value("Authorization") != "Basic " + base64(user + ":" + pass)) {
            res.status = 401;
            return;
        }
        res.set_content(R"({"healthy":true,"version":"fake"})", "application/json");
    });
    // What an ending engine asks before its signal, answered as OpenCode does
    // and noted in run-N.requests.jsonl.
    auto note = [&](const httplib::Request& req) {
        if (record.empty()) return;
        bool authorized = !pass || req.get_header_value("Authorization") == "Basic " + base64(user + ":" + pass);
        json line = {{"method", req.method}, {"path", req.path}, {"directory", req.get_param_value("directory")},
                     {"authorized", authorized}, {"atMs", now_ms()}};
        std::ofstream(record / ("run-" + std::to_string(n) + ".requests.jsonl"), std::ios::app) << line.dump() << "\n";
    };
    server.Get("/agent", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        res.set_content("[]", "application/json");
    });
    server.Get("/config/providers", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        res.set_content(R"({"providers":[],"default":{}})", "application/json");
    });
    server.Post("/global/dispose", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        res.set_content("true", "application/json");
    });
    std::string host = arg_after(argc, argv, "--hostname");
    if (host.empty()) host = "127.0.0.1";
    int port = std::atoi(arg_after(argc, argv, "--port").c_str());
    // As OpenCode: a port it cannot listen on ends it at once with a
    // ServeError; port 0 takes a free one; the line names the port it took.
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "Error: Unexpected error\n\nServeError\n" << std::flush;
        return 1;
    }
    std::cout << "opencode server listening on http://" << host << ":" << port << std::endl;
    if (run.contains("exitWaitFor")) {
        fs::path gate = run["exitWaitFor"].get<std::string>();
        int code = run.value("exitCode", 0);
        std::thread([=] {
            while (!fs::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::_Exit(code);
        }).detach();
    }
    server.listen_after_bind();
    return 1;
}

int mcp_auth(int argc, char** argv, const json& script) {
    fs::path record = script.value("record", std::string());
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::path stdin_target = fs::read_symlink("/proc/self/fd/0", ec);
    bool hang = script.value("mcpHang", false);
    pid_t grandchild = 0;
    if (hang) {
        ::signal(SIGTERM, SIG_IGN);
        grandchild = ::fork();
        if (grandchild == 0) {
            for (;;) ::pause();
        }
    }
    if (!record.empty()) {
        json args = json::array();
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        int n = 0;
        while (fs::exists(record / ("mcp-" + std::to_string(n) + ".json"))) ++n;
        write_json(record / ("mcp-" + std::to_string(n) + ".json"),
                   {{"args", args}, {"cwd", fs::current_path().string()}, {"stdin", input},
                    {"stdinTarget", stdin_target.string()}, {"pid", ::getpid()}, {"pgid", ::getpgrp()},
                    {"grandchildPid", grandchild}});
    }
    std::cout << script.value("mcpStdout", std::string()) << std::flush;
    std::cerr << script.value("mcpStderr", std::string()) << std::flush;
    if (hang) {
        for (;;) ::pause();
    }
    if (script.contains("mcpWaitFor")) {
        fs::path wait_for = script["mcpWaitFor"].get<std::string>();
        while (!fs::exists(wait_for)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return script.value("mcpExit", 0);
}

}  // namespace

int main(int argc, char** argv) {
    json script = load_script();
    std::string first = argc > 1 ? argv[1] : "";
    if (first == "--version") {
        pause_ms(script, "hangMs");
        std::string v = script.value("version", std::string("0.0.0-fake"));
        (script.value("versionStream", std::string("stdout")) == "stderr" ? std::cerr : std::cout) << v << "\n";
        return script.value("versionExit", 0);
    }
    if (first == "serve" && argc > 2 && std::string(argv[2]) == "--help") {
        pause_ms(script, "hangMs");
        std::cout << "opencode serve\n\nstarts a headless opencode server\n";
        return script.value("helpExit", 0);
    }
    if (first == "serve") return serve(argc, argv, script);
    if (first == "mcp" && argc > 2 && std::string(argv[2]) == "auth") return mcp_auth(argc, argv, script);
    std::cerr << "fake opencode: unknown command\n";
    return 2;
}
