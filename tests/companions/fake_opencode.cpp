// fake-opencode: a small stand-in for `opencode serve`, for the companion
// tests when the real OpenCode is not built.
//
//   fake-opencode serve --hostname H --port P [--cors ORIGIN]...
//
// With OPENCODE_SERVER_USERNAME and OPENCODE_SERVER_PASSWORD set, every
// request needs their Basic authorization (401 otherwise), as with OpenCode.
//   GET  /global/health     {"healthy": true, "version": "0.0.0-fake"}
//   GET  /event             server-sent events: server.connected, then one
//                           server.heartbeat every 100 ms (at most 600)
//   POST /instance/dispose  true
//   *    /echo/...          the request as it arrived (echo_routes.h)
// FAKE_OPENCODE_EXIT_AFTER_MS=N makes it exit with code 3 after N ms.
// FAKE_OPENCODE_IGNORE_STOP=1 makes it ignore SIGTERM, SIGINT and SIGHUP.
// It prints "opencode server listening on http://H:P" once it answers, as
// OpenCode does, with the port it took (port 0 takes a free one).
// FAKE_OPENCODE_HOLD_UNTIL=FILE plays OpenCode's own start: it listens at
// once but never answers a request that arrives before FILE exists; once it
// does, it prints that line and answers.
#include "common/args.h"
#include "common/http.h"
#include "common/signals.h"
#include "echo_routes.h"

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using companion::json;

companion::ServerStopper g_stopper;
std::atomic<bool> g_answering{true};

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void install(httplib::Server& server) {
    std::string user = env_text("OPENCODE_SERVER_USERNAME");
    std::string pass = env_text("OPENCODE_SERVER_PASSWORD");
    std::string expected = user.empty() || pass.empty() ? "" : companion::basic_auth_value(user, pass);
    server.set_pre_routing_handler([expected](const httplib::Request& req, httplib::Response& res) {
        if (!g_answering) {
            while (!g_stopper.requested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!expected.empty() && req.get_header_value("Authorization") != expected) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"opencode\"");
            res.set_content("Unauthorized", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/global/health", [](const httplib::Request&, httplib::Response& res) {
        companion::reply_json(res, 200, json{{"healthy", true}, {"version", "0.0.0-fake"}});
    });
    server.Post("/instance/dispose", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("true", "application/json");
    });
    server.Get("/event", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
            std::string first = "data: {\"type\":\"server.connected\"}\n\n";
            if (!sink.write(first.data(), first.size())) return false;
            for (int i = 0; i < 600 && !g_stopper.requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::string beat = "data: {\"type\":\"server.heartbeat\",\"n\":" + std::to_string(i) + "}\n\n";
                if (!sink.write(beat.data(), beat.size())) return false;
            }
            sink.done();
            return true;
        });
    });
    companion_test::add_echo_routes(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (env_text("FAKE_OPENCODE_IGNORE_STOP") == "1") {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_IGN);
    } else {
        companion::install_stop_signals([](int) { g_stopper.request(); });
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "serve") {
        std::fputs("usage: fake-opencode serve --hostname H --port P\n", stderr);
        return 2;
    }
    auto parsed = companion::parse_args(std::vector<std::string>(args.begin() + 1, args.end()),
                                        {{"hostname"}, {"port"}, {"cors", companion::OptionSpec::repeated}});
    if (!parsed) {
        std::fprintf(stderr, "fake-opencode: %s\n", parsed.error().c_str());
        return 2;
    }
    auto port = parsed->port("port");
    auto server = companion::make_server(16);
    install(*server);
    auto bound = companion::bind_server(*server, parsed->get("hostname").value_or("127.0.0.1"), port ? port->value_or(4096) : 4096);
    if (!bound) {
        std::fprintf(stderr, "fake-opencode: %s\n", bound.error().c_str());
        return 1;
    }
    if (auto ms = std::atoi(env_text("FAKE_OPENCODE_EXIT_AFTER_MS").c_str()); ms > 0) {
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::_Exit(3);
        }).detach();
    }
    std::string hold = env_text("FAKE_OPENCODE_HOLD_UNTIL");
    std::string host = parsed->get("hostname").value_or("127.0.0.1");
    if (hold.empty()) {
        std::printf("opencode server listening on http://%s:%d\n", host.c_str(), *bound);
        std::fflush(stdout);
    } else {
        g_answering = false;
        std::thread([hold, host, port = *bound] {
            while (!std::filesystem::exists(hold) && !g_stopper.requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_answering = true;
            std::printf("opencode server listening on http://%s:%d\n", host.c_str(), port);
            std::fflush(stdout);
        }).detach();
    }
    g_stopper.run(*server);
    return 0;
}
