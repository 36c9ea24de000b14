// The dialog facility: the native open and save dialogs, answered here by a
// stand-in file chooser portal on a private session bus.
#include "support/app_session.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DesktopDialog, OpenAndSaveAnswerWithTheChosenPaths) {
    // The pid in the name keeps test processes running at the same time from sharing a bus
    // directory.
    fs::path bus_dir = fs::temp_directory_path() / ("portal-" + std::to_string(::getpid()));
    fs::create_directories(bus_dir);
    {
        // Declared before the application, so it is destroyed after it: the bus outlives its
        // client, and both are gone before the directory is removed below.
        FakeDesktop desktop(bus_dir);
        AppSession app({.prepare = [](const fs::path& root) { fs::create_directories(root / "home" / "projects"); },
                        .extra_env = {{"DBUS_SESSION_BUS_ADDRESS", desktop.address()}, {"GTK_USE_PORTAL", "1"}}});
        std::string home = app.home().string();

        // The answer is set before the call because the call returns only with the dialog's
        // result. The portal answers with a file URI, the page gets a plain path.
        desktop.answer_next_chooser(std::vector<std::string>{"file://" + home + "/projects"});
        EXPECT_EQ(app.host("dialog", "open", {{"title", "Choose a folder"}, {"directory", true}, {"defaultPath", home}}),
                  (json{{"ok", home + "/projects"}}));

        // No value stands for a cancelled dialog, which the page sees as a successful null and not
        // as an error.
        desktop.answer_next_chooser(std::nullopt);
        EXPECT_EQ(app.host("dialog", "open", {{"title", "Choose a file"}}), (json{{"ok", nullptr}}));

        desktop.answer_next_chooser(std::vector<std::string>{"file://" + home + "/a.md", "file://" + home + "/b.md"});
        EXPECT_EQ(app.host("dialog", "open",
                           {{"multiple", true}, {"filters", {{{"name", "Markdown"}, {"extensions", {"md"}}}}}}),
                  (json{{"ok", {home + "/a.md", home + "/b.md"}}}));

        // The chosen folder differs from the default path's, so a result that merely echoed the
        // default would fail.
        desktop.answer_next_chooser(std::vector<std::string>{"file://" + home + "/out/report.json"});
        EXPECT_EQ(app.host("dialog", "save", {{"defaultPath", home + "/report.json"}}),
                  (json{{"ok", home + "/out/report.json"}}));

        // Calls are recorded in the order made above, cancelled one included, so index 2 is the
        // multiple choice and 3 the save. The count is asserted first because the indexing relies
        // on it.
        auto calls = desktop.chooser_calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].method, "OpenFile");
        EXPECT_EQ(calls[0].title, "Choose a folder");
        EXPECT_TRUE(has(calls[0].options, "'directory': <true>")) << calls[0].options;
        EXPECT_TRUE(has(calls[0].options, home)) << calls[0].options;  // opens in the default folder
        EXPECT_TRUE(has(calls[2].options, "'multiple': <true>")) << calls[2].options;
        EXPECT_TRUE(has(calls[2].options, "('Markdown', [(uint32 0, '*.md')])")) << calls[2].options;
        EXPECT_EQ(calls[3].method, "SaveFile");
        // Only the last part of the default path, report.json, is proposed as the name.
        EXPECT_TRUE(has(calls[3].options, "'current_name': <'report.json'>")) << calls[3].options;
    }
    fs::remove_all(bus_dir);
}

}  // namespace
}  // namespace corvina::desktop
