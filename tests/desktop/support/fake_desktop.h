// Stand-ins for the desktop's session services in the desktop tests: a
// private session bus (dbus-daemon without service activation) on which
// this process owns
//  - org.freedesktop.FileManager1, recording the items it is asked to show;
//  - org.freedesktop.portal.Desktop with the FileChooser portal (version 3),
//    recording each OpenFile/SaveFile call and answering it as scripted,
//    and a ProxyResolver portal that answers "direct://".
// A Corvina started with DBUS_SESSION_BUS_ADDRESS = address() and
// GTK_USE_PORTAL=1 uses them for revealing items and for its file dialogs.
#pragma once

#include "support/process.h"

#include <gio/gio.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvina::desktop {

class FakeDesktop {
public:
    struct ChooserCall {
        std::string method;   // "OpenFile" or "SaveFile"
        std::string title;
        std::string options;  // the options dictionary in GVariant text form
    };

    explicit FakeDesktop(const std::filesystem::path& dir);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }
    // The URIs of every ShowItems call so far.
    std::vector<std::string> shown();
    // How the next file chooser is answered: these URIs, or nothing (cancel).
    // Answers given ahead of their choosers wait in order; a chooser with
    // no answer waiting is cancelled.
    void answer_next_chooser(std::optional<std::vector<std::string>> uris);
    std::vector<ChooserCall> chooser_calls();

private:
    void serve();
    void shutdown();
    void export_objects(GDBusConnection* bus);
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);

    Child m_bus;
    std::string m_address;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::atomic<int> m_owned{0};
    std::mutex m_mutex;
    std::vector<std::string> m_shown;
    std::vector<ChooserCall> m_chooser_calls;
    std::deque<std::optional<std::vector<std::string>>> m_answers;
    std::thread m_thread;
};

}  // namespace corvina::desktop
