// The updater facility against a stand-in update feed at the address fixed
// in this build: newer releases are announced, others are not, the page's
// deadline is kept, and installing is refused on Linux.
#include "support/app_session.h"
#include "support/servers.h"

#include <gtest/gtest.h>

#include <regex>

namespace corvina::desktop {
namespace {

int feed_port() {
    std::smatch m;
    static const std::string endpoint = CORVINA_UPDATER_ENDPOINT;
    if (std::regex_search(endpoint, m, std::regex(R"(^http://127\.0\.0\.1:(\d+)/latest\.json$)"))) return std::stoi(m[1]);
    return 0;
}

TEST(DesktopUpdater, ChecksTheFeedWithinTheDeadline) {
    if (feed_port() == 0) GTEST_SKIP() << "this build's update feed is not a loopback address";
    std::atomic<int> hits{0};
    std::string version = "0.12.0";
    std::mutex mutex;
    HttpServer feed(
        [&](httplib::Server& s) {
            s.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
                ++hits;
                std::lock_guard lock(mutex);
                // Slow for as long as the test wants it slow, whoever asks.
                if (version == "slow") std::this_thread::sleep_for(1500ms);
                res.set_content(
                    json{{"version", version},
                         {"notes", "Faster start"},
                         {"pub_date", "2026-03-01T10:00:00Z"},
                         {"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1:1/corvina.deb"}, {"signature", "x"}}},
                                        {"linux-aarch64", {{"url", "http://127.0.0.1:1/corvina.deb"}, {"signature", "x"}}}}}}
                        .dump(),
                    "application/json");
            });
        },
        feed_port());
    if (!feed.listening()) GTEST_SKIP() << "the update feed's port is taken";
    AppSession app;
    // The page makes a quiet check of its own after start-up, at a moment of
    // its choosing: each check of the test must reach the feed, and the
    // number of hits says nothing more.
    int before = hits.load();

    EXPECT_EQ(app.host("updater", "check", {{"timeout", 8000}}),
              (json{{"ok",
                     {{"available", true}, {"currentVersion", "0.11.199"}, {"version", "0.12.0"},
                      {"date", "2026-03-01T10:00:00Z"}, {"body", "Faster start"}}}}));
    if (std::string(CORVINA_UPDATER_PUBKEY).empty()) {
        EXPECT_EQ(app.host("updater", "download"),
                  (json{{"err", "Update downloads are disabled: this build has no updater public key"}}));
    }
    {
        std::lock_guard lock(mutex);
        version = "0.11.199";
    }
    EXPECT_GT(hits.load(), before);
    before = hits.load();
    EXPECT_EQ(app.host("updater", "check", {{"timeout", 8000}}), (json{{"ok", nullptr}}));
    EXPECT_GT(hits.load(), before);
    before = hits.load();
    {
        std::lock_guard lock(mutex);
        version = "slow";
    }
    EXPECT_EQ(app.host("updater", "check", {{"timeout", 300}}), (json{{"err", "Update check timed out after 300 ms"}}));
    // The slow answer was asked for (the hit is counted before the wait).
    EXPECT_TRUE(wait_until([&] { return hits.load() > before; }, 30s));
    {
        std::lock_guard lock(mutex);
        version = "0.11.199";  // a late quiet check finds nothing to download either
    }
    EXPECT_EQ(app.host("updater", "download"), (json{{"err", "No update to download: check for an update first"}}));
    EXPECT_EQ(app.host("updater", "install"),
              (json{{"err", "Installing updates is not supported on Linux: install the new version with the system's "
                            "package manager"}}));
}

}  // namespace
}  // namespace corvina::desktop
