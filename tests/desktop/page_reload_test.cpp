// Calls through the bridge that are still in flight when the page reloads:
// their answers arrive for a page that is gone, and the window must take
// that again and again without harm.
#include "support/app_session.h"
#include "support/servers.h"

#include <gtest/gtest.h>

namespace corvina::desktop {
namespace {

// The page fires calls of every kind (a facility answered at once, commands
// answered from the command threads, fetches waiting on a server that never
// answers, streamed bodies being read) and reloads before any of them is
// done; after each reload the new page must come up and be answered.
TEST(DesktopPageReload, CallsInFlightAcrossReloadsLeaveTheWindowWhole) {
    SilentServer server;
    ChunkServer stream(5ms, [](int i) { return "data: " + std::to_string(i) + "\n\n"; });
    AppSession app;
    for (int round = 0; round < 12; ++round) {
        app.run(R"JS(
          const [url, streamUrl, round] = arguments;
          const H = window.__CORVINA__;
          window.__leaving = true;
          const ignore = () => {};
          for (let i = 0; i < 2; i++) {
            H.fetch(streamUrl).then(async (response) => {
              const reader = response.body.getReader();
              for (;;) if ((await reader.read()).done) break;
            }).catch(ignore);
          }
          for (let i = 0; i < 8; i++) {
            H.host('window', 'title').then(ignore, ignore);
            H.invoke('relaywick_info', {}).then(ignore, ignore);
            H.host('http', 'fetch', { url, method: 'GET', headers: [] })
              .then(({ rid }) => H.host('http', 'fetch_send', { rid })).then(ignore, ignore);
          }
          setTimeout(() => location.reload(), 10 * (round % 4));
          return true;
        )JS",
                json::array({server.url(), stream.url(), round}));
        bool back = wait_until(
            [&] {
                try {
                    return app.run("return window.__leaving === undefined && typeof window.__CORVINA__ === 'object'") ==
                               true &&
                           app.host("window", "title") == json{{"ok", "Corvina"}};
                } catch (const std::exception&) {
                    return false;  // between the two pages
                }
            },
            60s);
        ASSERT_TRUE(back) << "the page did not come back after reload " << round << "; window alive: "
                          << process_alive(app.app_pid());
    }
    EXPECT_TRUE(process_alive(app.app_pid()));
    EXPECT_GT(stream.connections(), 0) << "no streamed body was ever read";
    json info = app.invoke("relaywick_info");
    EXPECT_TRUE(info.contains("ok") || info.contains("err")) << info.dump();
}

}  // namespace
}  // namespace corvina::desktop
