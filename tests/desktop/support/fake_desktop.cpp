#include "support/file_manager.h"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace corvina::desktop {

namespace fs = std::filesystem;

namespace {

const char* kInterface = R"(<node><interface name='org.freedesktop.FileManager1'>
  <method name='ShowItems'><arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/></method>
</interface></node>)";

}  // namespace

FakeFileManager::FakeFileManager(const fs::path& dir) {
    fs::path socket = dir / "session-bus";
    m_address = "unix:path=" + socket.string();
    fs::path config = dir / "session-bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << m_address
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    SpawnOptions options;
    options.output_file = (dir / "session-bus.log").string();
    m_bus = Child({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()},
                  {{"PATH", "/usr/bin:/bin"}}, options);
    if (!wait_until([&] { return fs::exists(socket); }, 10s)) throw std::runtime_error("dbus-daemon did not start");
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { serve(); });
    if (!wait_until([&] { return m_owned.load(); }, 10s)) {
        shutdown();
        throw std::runtime_error("could not own the file manager name");
    }
}

FakeFileManager::~FakeFileManager() { shutdown(); }

void FakeFileManager::shutdown() {
    if (!m_loop) return;
    g_main_context_invoke(
        m_context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
    g_main_loop_unref(std::exchange(m_loop, nullptr));
    g_main_context_unref(m_context);
    m_bus.stop();
}

std::vector<std::string> FakeFileManager::shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void FakeFileManager::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const char* uri = nullptr;
        std::lock_guard lock(self->m_mutex);
        while (g_variant_iter_next(uris, "&s", &uri)) self->m_shown.emplace_back(uri);
        g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void FakeFileManager::serve() {
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    if (bus && node) {
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_bus_own_name_on_connection(
            bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) { static_cast<FakeFileManager*>(self)->m_owned = true; },
            nullptr, this, nullptr);
        g_main_loop_run(m_loop);
    }
    g_clear_error(&error);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(m_context);
}

}  // namespace corvina::desktop
