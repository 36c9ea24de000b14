// The page's own fetch of the local engine's address (the web view's network
// stack instead of the host's): the page's policy lets it reach exactly that
// address, its requests carry the page's credentials, and an abort hangs up;
// event streams stay with the host's fetch.
// And the application's own files, stored compressed, reach the page byte
// for byte with their content types.
#include "support/app_session.h"
#include "support/servers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace corvina::desktop {
namespace {

constexpr const char* kAppOrigin = "corvina-app://localhost";

// An engine stand-in that answers the page's origin the way OpenCode does
// when started with it as its CORS origin.
void engine_routes(httplib::Server& s, std::atomic<bool>* hung_up) {
    s.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
    });
    s.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", kAppOrigin);
        res.set_content(json{{"authorization", req.get_header_value("Authorization")},
                             {"origin", req.get_header_value("Origin")}}
                            .dump(),
                        "application/json");
    });
    s.Get("/events", [hung_up](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", kAppOrigin);
        res.set_chunked_content_provider("text/event-stream", [hung_up](size_t, httplib::DataSink& sink) {
            // An endless stream: only the client's hang-up ends it.
            if (!sink.write("data: tick\n\n", 12)) {
                *hung_up = true;
                return false;
            }
            std::this_thread::sleep_for(50ms);
            return true;
        });
    });
}

TEST(DesktopDirectFetch, EngineAddressIsReachedDirectlyWithCredentialsOthersThroughTheHost) {
    std::atomic<bool> engine_hung_up{false}, other_hung_up{false};
    HttpServer engine([&](httplib::Server& s) { engine_routes(s, &engine_hung_up); });
    HttpServer other([&](httplib::Server& s) { engine_routes(s, &other_hung_up); });
    ASSERT_TRUE(engine.listening() && other.listening());
    AppOptions options;
    options.extra_env["CORVINA_ENGINE_PORT"] = std::to_string(engine.port());
    AppSession app(options);
    json got = app.run_async(R"JS(
      const [engine, other, done] = arguments;
      (async () => {
        const H = window.__CORVINA__;
        const auth = { Authorization: 'Basic dXNlcjpwYXNz' };
        const who = await (await H.fetch(engine + '/whoami', { headers: auth })).json();
        const controller = new AbortController();
        const response = await H.fetch(engine + '/events', { signal: controller.signal });
        const reader = response.body.getReader();
        const first = new TextDecoder().decode((await reader.read()).value);
        controller.abort();
        let afterAbort = 'read';
        try { await reader.read(); } catch (e) { afterAbort = e.name; }
        // The policy refuses the page's own fetch of any other address; the
        // bridge takes such requests through the host.
        let own = 'fetched';
        try { await fetch(other + '/whoami'); } catch (e) { own = e.name; }
        const viaHost = await (await H.fetch(other + '/whoami', { headers: auth })).json();
        // Event streams to the engine go through the host, event by event.
        const stream = await (await H.fetch(engine + '/whoami', { headers: { ...auth, Accept: 'text/event-stream' } })).json();
        done({ who, first, afterAbort, own, viaHost, stream });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({engine.url(""), other.url("")}));
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    EXPECT_EQ(got["who"]["authorization"], "Basic dXNlcjpwYXNz");
    // Only the page's own network stack names the page's origin.
    EXPECT_EQ(got["who"]["origin"], kAppOrigin);
    // The first read holds one tick or several that arrived together.
    EXPECT_TRUE(std::regex_match(got["first"].get<std::string>(), std::regex("(data: tick\n\n)+"))) << got["first"];
    EXPECT_EQ(got["afterAbort"], "AbortError");
    EXPECT_EQ(got["own"], "TypeError");
    EXPECT_EQ(got["viaHost"]["authorization"], "Basic dXNlcjpwYXNz");
    EXPECT_EQ(got["viaHost"]["origin"], "");
    EXPECT_EQ(got["stream"]["authorization"], "Basic dXNlcjpwYXNz");
    EXPECT_EQ(got["stream"]["origin"], "");
    EXPECT_TRUE(wait_until([&] { return engine_hung_up.load(); }, 30s)) << "the aborted stream stayed open";
}

TEST(DesktopDirectFetch, CompressedAppFilesAreServedAsBuilt) {
    AppSession app;
    // The page's own entry script and stylesheet, and the page itself.
    json got = app.run_async(R"JS(
      const [done] = arguments;
      (async () => {
        const script = document.querySelector('script[type="module"][src]').getAttribute('src');
        const style = document.querySelector('link[rel="stylesheet"]').getAttribute('href');
        const files = [];
        for (const path of ['/index.html', script, style]) {
          const response = await fetch(path, { cache: 'no-store' });
          const bytes = new Uint8Array(await response.arrayBuffer());
          let sum = 2166136261;  // FNV-1a
          for (let i = 0; i < bytes.length; i++) sum = Math.imul(sum ^ bytes[i], 16777619) >>> 0;
          files.push({ path, type: response.headers.get('content-type'), size: bytes.length, sum: sum.toString(),
                       policy: response.headers.get('content-security-policy') });
        }
        done(files);
      })().catch((e) => done({ failed: String(e) }));
    )JS");
    ASSERT_TRUE(got.is_array()) << got.dump();
    ASSERT_EQ(got.size(), 3u);
    const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                      {".js", "text/javascript; charset=utf-8"},
                                                      {".css", "text/css; charset=utf-8"}};
    for (const auto& file : got) {
        std::string path = file["path"];
        std::ifstream in(std::filesystem::path(CORVINA_WEB_DIST) / path.substr(1), std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream read;
        read << in.rdbuf();
        const std::string built = read.str();
        uint32_t sum = 2166136261u;
        for (unsigned char c : built) sum = (sum ^ c) * 16777619u;
        EXPECT_EQ(file["size"], built.size()) << path;
        EXPECT_EQ(file["sum"], std::to_string(sum)) << path;
        EXPECT_EQ(file["type"], types.at(path.substr(path.rfind('.')))) << path;
    }
    // The page's policy names the engine's addresses beside its own origin.
    std::string policy = got[0]["policy"];
    auto connect = policy.substr(policy.find("connect-src"));
    connect = connect.substr(0, connect.find(';'));
    EXPECT_TRUE(std::regex_match(connect, std::regex(R"(connect-src 'self' corvina-asset: data: blob:( http://127\.0\.0\.1:[0-9]+)+)")))
        << connect;
}

}  // namespace
}  // namespace corvina::desktop
