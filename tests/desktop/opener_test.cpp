// The opener facility: addresses and paths handed to the system's default
// handler within their scopes, and items revealed in the file manager.
#include "support/app_session.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

// The handler may be given a local file as a path or as a file address.
std::string without_file_scheme(std::string address) {
    if (address.rfind("file://", 0) == 0) address.erase(0, 7);
    return address;
}

// Checks two things: the answer each call gives the page, and the addresses that really reach the
// recording handler. A call that answered ok without opening anything would pass the first check
// and fail the second.
TEST(DesktopOpener, OpensAddressesAndPathsWithinScope) {
    // The callback runs before the application starts, so the files exist by the first call. `root
    // / "home"` is the folder HOME points to, and "outside" is its sibling.
    AppSession app({.prepare = [](const fs::path& root) {
        fs::create_directories(root / "home" / "Downloads");
        fs::create_directories(root / "outside");
        std::ofstream(root / "home" / "Downloads" / "report.txt") << "r";
        std::ofstream(root / "outside" / "secret.txt") << "s";
        // By its text, home/escape/secret.txt lies under home, but the link leads to
        // outside/secret.txt. The case below expects a refusal, so comparing path prefixes alone
        // would not satisfy it.
        fs::create_directory_symlink(root / "outside", root / "home" / "escape");
    }});
    fs::path home = app.home();
    fs::path report = home / "Downloads" / "report.txt";

    // `answer` is the whole outcome object from AppSession::host. An operation that returns
    // nothing gives {"ok": null}, because the page script turns undefined into null.
    struct Case {
        const char* operation;
        json args;
        json answer;
    } cases[] = {
        {"open_url", {{"url", "mailto:someone@example.com"}}, {{"ok", nullptr}}},
        {"open_url", {{"url", "tel:+15551234"}}, {{"ok", nullptr}}},
        {"open_url", {{"url", "https://example.invalid/docs"}}, {{"ok", nullptr}}},
        {"open_url", {{"url", "file:///etc/passwd"}}, {{"err", "Not allowed to open url file:///etc/passwd"}}},
        {"open_url", {{"url", "corvina://x"}}, {{"err", "Not allowed to open url corvina://x"}}},
        {"open_path", {{"path", report.string()}}, {{"ok", nullptr}}},
        {"open_path", {{"path", "/etc/passwd"}}, {{"err", "Not allowed to open path /etc/passwd"}}},
        {"open_path", {{"path", (home / "escape" / "secret.txt").string()}},
         {{"err", "Not allowed to open path " + (home / "escape" / "secret.txt").string()}}},
        {"open_path", {{"path", (home / ".." / "outside" / "secret.txt").string()}},
         {{"err", "Not allowed to open path " + (home / ".." / "outside" / "secret.txt").string()}}},
        // No file manager service here: the item's folder is opened instead.
        {"reveal_item_in_dir", {{"path", report.string()}}, {{"ok", nullptr}}},
        {"reveal_item_in_dir", {{"path", "relative.txt"}}, {{"err", "Path must be absolute: relative.txt"}}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the dumped
    // arguments tell which case failed.
    for (auto& c : cases) EXPECT_EQ(app.host("opener", c.operation, c.args), c.answer) << c.args.dump();

    // One entry for each case answered ok. The last one comes from reveal_item_in_dir on the
    // report, which opens its folder, Downloads.
    std::vector<std::string> want = {"mailto:someone@example.com", "tel:+15551234", "https://example.invalid/docs",
                                     report.string(), (home / "Downloads").string()};
    // The handler is a separate script that appends to a file, so a line may land after the call
    // has been answered. Waiting with >= lets a surplus address through to the comparison below,
    // which then fails.
    ASSERT_TRUE(wait_until([&] { return app.opened().size() >= want.size(); }, 10s)) << app.opened().size();
    std::vector<std::string> opened;
    for (auto& address : app.opened()) opened.push_back(without_file_scheme(address));
    // The order in which the handler scripts write their lines is not fixed, so both lists are
    // sorted before they are compared.
    std::sort(opened.begin(), opened.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(opened, want);
}

TEST(DesktopOpener, RevealsItemsThroughTheFileManagerService) {
    fs::path bus_dir = fs::temp_directory_path() / ("bus-" + std::to_string(::getpid()));
    fs::create_directories(bus_dir);
    {
        // Declared before the application because its address goes into the application's
        // environment; it is also destroyed after it, so the service is there for the whole
        // session.
        FakeDesktop file_manager(bus_dir);
        // extra_env replaces the default bus address, which names a socket inside the test root
        // and keeps the other tests off a session bus.
        AppSession app({.prepare = [](const fs::path& root) { std::ofstream(root / "home" / "notes.md") << "n"; },
                        .extra_env = {{"DBUS_SESSION_BUS_ADDRESS", file_manager.address()}}});
        fs::path notes = app.home() / "notes.md";
        EXPECT_EQ(app.host("opener", "reveal_item_in_dir", {{"path", notes.string()}}), (json{{"ok", nullptr}}));
        EXPECT_EQ(file_manager.shown(), std::vector<std::string>{"file://" + notes.string()});
        EXPECT_EQ(app.host("opener", "reveal_item_in_dir", {{"path", (app.home() / "missing.md").string()}}),
                  (json{{"err", "Path does not exist: " + (app.home() / "missing.md").string()}}));
        // Opening the folder is what the previous test expects when there is no service; with one
        // present the handler must stay unused.
        EXPECT_TRUE(app.opened().empty()) << "the folder was opened instead";
    }
    fs::remove_all(bus_dir);
}

}  // namespace
}  // namespace corvina::desktop
