// Downloads of the page: each asks where with the native save dialog (here
// a stand-in file chooser portal), is written only where the dialog
// answered, and ends with one event to the page.
#include "support/app_session.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below the folder, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) out.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Downloads a blob of the text under the name through a link, as the page
// saves its files, and answers with {url, event} once the download ended.
json download(AppSession& app, const std::string& name, const std::string& text) {
    return app.run_async(R"js(
      const done = arguments[arguments.length - 1];
      const [name, text] = arguments;
      const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
      const stop = window.__CORVINA__.listen('corvina://download-finished', (event) => {
        if (event.url !== url) return;
        stop();
        URL.revokeObjectURL(url);
        done({ url, event });
      });
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();)js",
                         json::array({name, text}));
}

TEST(DesktopDownload, WritesOnlyWhereTheSaveDialogAnswered) {
    fs::path bus_dir = fs::temp_directory_path() / ("download-" + std::to_string(::getpid()));
    fs::create_directories(bus_dir);
    {
        FakeDesktop desktop(bus_dir);
        AppSession app({.prepare =
                            [](const fs::path& root) {
                                fs::create_directories(root / "home" / "Downloads");
                                fs::create_directories(root / "home" / "exports");
                                std::ofstream(root / "home" / "exports" / "old.json") << "old";
                            },
                        .extra_env = {{"DBUS_SESSION_BUS_ADDRESS", desktop.address()}, {"GTK_USE_PORTAL", "1"}}});
        fs::path home = app.home();

        struct Case {
            const char* name;
            std::optional<fs::path> answer;  // nothing: the dialog is cancelled
            const char* status;
        } cases[] = {
            {"snapshot.json", home / "exports" / "chosen.json", "saved"},
            // The portal's dialog confirmed replacing the file.
            {"report.json", home / "exports" / "old.json", "saved"},
            {"cancelled.json", std::nullopt, "cancelled"},
            {"nowhere.json", home / "no-such-folder" / "x.json", "failed"},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string text = std::string("{\"file\": \"") + c.name + "\"}";
            desktop.answer_next_chooser(c.answer ? std::optional(std::vector<std::string>{"file://" + c.answer->string()})
                                                 : std::nullopt);
            json got = download(app, c.name, text);
            json& event = got["event"];
            EXPECT_EQ(event["status"], c.status) << event.dump();
            EXPECT_EQ(event["filename"], c.name);
            if (std::string(c.status) == "saved") {
                EXPECT_EQ(event["path"], c.answer->string());
                EXPECT_EQ(read(*c.answer), text);
                EXPECT_TRUE(event["message"].is_null()) << event.dump();
            } else {
                EXPECT_TRUE(event["path"].is_null()) << event.dump();
            }
            if (std::string(c.status) == "failed") {
                EXPECT_TRUE(event["message"].is_string() && !event["message"].get<std::string>().empty()) << event.dump();
            }
        }

        // Nothing but the two chosen files was written: no partial or
        // cancelled download, nothing in the Downloads folder.
        EXPECT_EQ(files_below(home),
                  (std::vector<std::string>{"exports/chosen.json", "exports/old.json"}));

        auto calls = desktop.chooser_calls();
        ASSERT_EQ(calls.size(), std::size(cases));
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].method, "SaveFile");
            EXPECT_TRUE(has(calls[i].options, std::string("'current_name': <'") + cases[i].name + "'>")) << calls[i].options;
            EXPECT_TRUE(has(calls[i].options, "'current_folder': <b'" + (home / "Downloads").string()))
                << calls[i].options;
        }
    }
    fs::remove_all(bus_dir);
}

}  // namespace
}  // namespace corvina::desktop
