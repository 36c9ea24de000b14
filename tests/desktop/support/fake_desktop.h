// A stand-in file manager for the desktop tests: a private session bus
// (dbus-daemon without service activation) on which this process owns
// org.freedesktop.FileManager1 and records the items it is asked to show.
#pragma once

#include "support/process.h"

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvina::desktop {

class FakeFileManager {
public:
    explicit FakeFileManager(const std::filesystem::path& dir);
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }
    // The URIs of every ShowItems call so far.
    std::vector<std::string> shown();

private:
    void serve();
    void shutdown();
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);

    Child m_bus;
    std::string m_address;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::atomic<bool> m_owned{false};
    std::mutex m_mutex;
    std::vector<std::string> m_shown;
    std::thread m_thread;
};

}  // namespace corvina::desktop
