// A second launch hands its arguments to the running instance and ends with
// exit code 0 without a window; the running page hears of the links.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvina::desktop {
namespace {

// Each event is stored as a [name, payload] pair on `window`, so later scripts can read the list.
// It must run before the second launch, since events sent earlier are not recorded.
const char* kRecordEvents = R"JS(
  window.__heard = [];
  for (const name of ['corvina:deep-link-native', 'deep-link://new-url']) {
    window.__CORVINA__.listen(name, (payload) => window.__heard.push([name, payload]));
  }
  return true;
)JS";

// Runs `corvina args…` in the running instance's environment.
std::optional<int> launch_again(AppSession& app, const std::vector<std::string>& args) {
    // Sharing the first instance's environment matters: XDG_RUNTIME_DIR is the same, so the second
    // process looks in the same instance folder. An empty result means it had not ended within 20
    // s.
    std::vector<std::string> argv = {corvina_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.output_file = (app.root() / "second-launch.log").string();
    Child second(argv, app.env(), options);
    return second.wait(20s);
}

// Returns the last list read even when the wait times out, so the caller's comparison shows what
// did arrive.
json heard(AppSession& app, size_t at_least) {
    json events;
    wait_until(
        [&] {
            events = app.run("return window.__heard");
            return events.size() >= at_least;
        },
        10s, 50ms);
    return events;
}

TEST(DesktopSecondLaunch, ForwardsOnlyAcceptedLinksAndExitsZero) {
    AppSession app;
    ASSERT_EQ(app.run(kRecordEvents), true);
    auto code = launch_again(app, {"  corvina://a  ", "HTTPS://b", "file:///c", "http://d"});
    ASSERT_TRUE(code.has_value()) << "the second launch did not end";
    EXPECT_EQ(*code, 0);
    json events = heard(app, 1);
    // The accepted links arrive together in one event. The inner json::array is needed because a
    // braced list of [string, value] pairs would become a JSON object.
    EXPECT_EQ(events, json::array({json::array({"corvina:deep-link-native", {"corvina://a", "http://d"}})}));
    // Nothing more arrives: the deep-link facility ignores several arguments.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(app.run("return window.__heard.length"), 1);
    EXPECT_EQ(app.host("window", "is_visible"), (json{{"ok", true}}));
}

TEST(DesktopSecondLaunch, OneLinkOfTheAppSchemeIsAlsoTheCurrentLink) {
    // Here the link is on the first instance's own command line, so it is already the current link
    // before any second launch.
    AppSession app({.args = {"corvina://started"}});
    EXPECT_EQ(app.host("deep-link", "get_current"), (json{{"ok", {"corvina://started"}}}));
    ASSERT_EQ(app.run(kRecordEvents), true);

    EXPECT_EQ(launch_again(app, {"corvina://auth-callback?status=success"}), 0);
    // A single link of the application's scheme raises two events, so the wait is for both; the
    // comparison also fixes their order.
    json events = heard(app, 2);
    EXPECT_EQ(events, json::array({json::array({"deep-link://new-url", {"corvina://auth-callback?status=success"}}),
                                   json::array({"corvina:deep-link-native", {"corvina://auth-callback?status=success"}})}));
    // The forwarded link replaces the one the application was started with.
    EXPECT_EQ(app.host("deep-link", "get_current"), (json{{"ok", {"corvina://auth-callback?status=success"}}}));

    // No arguments: the window comes forward and no event is sent.
    EXPECT_EQ(launch_again(app, {}), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(app.run("return window.__heard.length"), 2);
}

TEST(DesktopSecondLaunch, ArgumentsThatAreNotTextReachThePageMended) {
    AppSession app;
    ASSERT_EQ(app.run(kRecordEvents), true);
    // The byte 0xE9 on its own is not valid UTF-8. The page is expected to get U+FFFD in its
    // place, with the rest of the link and the other argument intact.
    EXPECT_EQ(launch_again(app, {"http://ok", std::string("corvina://caf\xe9")}), 0);
    json events = heard(app, 1);
    EXPECT_EQ(events, json::array({json::array({"corvina:deep-link-native", {"http://ok", "corvina://caf\ufffd"}})}));
    EXPECT_EQ(app.invoke("app_build_info")["ok"]["version"], "0.11.199");  // still answering
}

}  // namespace
}  // namespace corvina::desktop
