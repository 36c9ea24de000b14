/*
 * Runs a private D-Bus session bus and answers on it from a thread of its own. The constructor
 * writes the daemon's configuration, starts the daemon, then starts the thread, whose body
 * connects as an ordinary bus client, exports the objects and runs a GLib main loop. Incoming
 * calls are handled on that thread, while tests script answers and read the recorded calls from
 * theirs, so m_mutex guards the three containers they share. The constructor returns once both
 * service names are owned, and shutdown() takes everything down in the reverse order.
 */
#include "support/fake_desktop.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace corvina::desktop {

namespace fs = std::filesystem;

namespace {

const char* kFileManager = R"(<node><interface name='org.freedesktop.FileManager1'>
  <method name='ShowItems'><arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/></method>
</interface></node>)";

// GDBus checks a call against this signature before passing it on, and both methods take the same
// arguments, so on_call can unpack either one with a single format string.
const char* kFileChooser = R"(<node><interface name='org.freedesktop.portal.FileChooser'>
  <method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
    <arg type='o' direction='out'/></method>
  <method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
    <arg type='o' direction='out'/></method>
  <property name='version' type='u' access='read'/>
</interface></node>)";

// With portals in use, GIO resolves proxies through the portal too.
const char* kProxyResolver = R"(<node><interface name='org.freedesktop.portal.ProxyResolver'>
  <method name='Lookup'><arg type='s' direction='in'/><arg type='as' direction='out'/></method>
  <property name='version' type='u' access='read'/>
</interface></node>)";

void on_proxy_lookup(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    // The "^as" format reads a null-terminated array, so the closing nullptr marks its length; the
    // parentheses make the tuple that a method reply must be.
    const char* direct[] = {"direct://", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", direct));
}

// The policy has to allow owning names, since the bus refuses that by default and serve() could
// not take its two. The address is inserted as it stands, so it must contain nothing that XML
// would need escaped.
std::string bus_config(const std::string& address) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>" +
           address +
           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
}

// The request object a portal client expects: its unique name without the
// colon, dots as underscores, and the token it chose.
std::string request_path(const char* sender, GVariant* options) {
    // A sender ":1.42" that chose the token "abc" gives ".../request/1_42/abc". The client may
    // subscribe to this path before it calls, so the result must match its own computation
    // exactly.
    std::string name = sender && sender[0] == ':' ? sender + 1 : (sender ? sender : "");
    for (auto& c : name) c = c == '.' ? '_' : c;
    const char* token = "t";
    // The lookup leaves token untouched when the key is missing or is not a string, so "t" stays
    // as the default. The "&s" result points into options, which must outlive the return
    // expression.
    g_variant_lookup(options, "handle_token", "&s", &token);
    return std::string("/org/freedesktop/portal/desktop/request/") + name + "/" + token;
}

// Serves property reads of both portals. The version is the one property either declares, so the
// property name needs no check.
GVariant* portal_version(GDBusConnection*, const char*, const char*, const char* interface, const char*, GError**,
                         gpointer) {
    return g_variant_new_uint32(g_str_equal(interface, "org.freedesktop.portal.FileChooser") ? 3 : 1);
}

}  // namespace

// `dir` must exist already: the socket, the configuration and the log are all created in it. If
// the daemon fails to start, the exception leaves no thread behind and the destructor of m_bus
// stops the process.
FakeDesktop::FakeDesktop(const fs::path& dir) {
    fs::path socket = dir / "session-bus";
    m_address = "unix:path=" + socket.string();
    fs::path config = dir / "session-bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(config) << bus_config(m_address);
    SpawnOptions options;
    fs::path log = dir / "session-bus.log";
    options.output_file = log.string();
    // The daemon prints its address once it listens; its socket file appears
    // a moment before that, when a connection would still be refused.
    m_bus = Child({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--print-address", "--config-file=" + config.string()},
                  {{"PATH", "/usr/bin:/bin"}}, options);
    auto listening = [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A substring search is needed because the daemon prints more than the bare address: it
        // appends a guid to it.
        return text.find(m_address) != std::string::npos;
    };
    if (!wait_until(listening, 10s)) throw std::runtime_error("dbus-daemon did not start");
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { serve(); });
    // Two is the number of names export_objects() requests. The count rises in callbacks
    // dispatched by the loop, so reaching it also proves that the loop runs, which the quit in
    // shutdown() relies on.
    if (!wait_until([&] { return m_owned.load() == 2; }, 10s)) {
        // A constructor that throws gets no destructor call, and destroying a thread that is still
        // joinable would terminate the program, so the thread is joined here.
        shutdown();
        throw std::runtime_error("could not own the desktop service names");
    }
}

FakeDesktop::~FakeDesktop() { shutdown(); }

void FakeDesktop::shutdown() {
    // A null m_loop means that the thread was never started or that shutdown has already run, so a
    // second call does nothing.
    if (!m_loop) return;
    g_main_context_invoke(
        m_context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    // The join lets serve() close its connection while the daemon still runs, and it must precede
    // the unrefs because the thread uses the loop and the context until it ends.
    m_thread.join();
    g_main_loop_unref(std::exchange(m_loop, nullptr));
    g_main_context_unref(m_context);
    m_bus.stop();
}

std::vector<std::string> FakeDesktop::shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

// Queue the answer before the application opens its dialog, because on_call takes it at the moment
// of the call. An empty list differs from nullopt: it is reported as success with no URIs.
void FakeDesktop::answer_next_chooser(std::optional<std::vector<std::string>> uris) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(uris));
}

std::vector<FakeDesktop::ChooserCall> FakeDesktop::chooser_calls() {
    std::lock_guard lock(m_mutex);
    return m_chooser_calls;
}

// Handles both the file manager and the file chooser, on the service thread. The lock is held for
// the whole call, so a test sees a call recorded completely or not at all.
void FakeDesktop::on_call(GDBusConnection* bus, const char* sender, const char*, const char* interface,
                          const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    std::lock_guard lock(self->m_mutex);
    if (g_strcmp0(interface, "org.freedesktop.FileManager1") == 0) {
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        // "as" allocates an iterator that must be freed, while "&s" only borrows from parameters;
        // emplace_back copies each URI before they go away.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) self->m_shown.emplace_back(uri);
        g_variant_iter_free(uris);
        return g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    const char *parent = nullptr, *title = nullptr;
    GVariant* options = nullptr;
    // "@a{sv}" hands over a new reference, released below once the options are printed and the
    // request path is built.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    gchar* printed = g_variant_print(options, TRUE);
    self->m_chooser_calls.push_back({method, title, printed});
    g_free(printed);
    std::string handle = request_path(sender, options);
    g_variant_unref(options);
    // The reply goes out before the Response signal on the same connection, so the client knows
    // the handle by the time the answer arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));

    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::optional<std::vector<std::string>> answer;
    if (!self->m_answers.empty()) {
        answer = std::move(self->m_answers.front());
        self->m_answers.pop_front();
    }
    // A cancel carries an empty "uris" too: GTK 3's portal chooser reads the
    // list from every answer without checking that it is there, and walks
    // whatever its uninitialised pointer holds when it is not, which crashed
    // the window now and then.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    if (answer) {
        for (auto& uri : *answer) g_variant_builder_add(&uris, "s", uri.c_str());
    }
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", answer ? 0u : 1u, g_variant_builder_end(&results)),
                                  nullptr);
}

// Call this on the service thread after its context is pushed: GDBus delivers calls and name
// callbacks to the context that is the thread's default at registration.
void FakeDesktop::export_objects(GDBusConnection* bus) {
    static const GDBusInterfaceVTable methods = {on_call, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable chooser = {on_call, portal_version, nullptr, {}};
    static const GDBusInterfaceVTable proxy = {on_proxy_lookup, portal_version, nullptr, {}};
    for (auto [xml, path, vtable] : {std::tuple{kFileManager, "/org/freedesktop/FileManager1", &methods},
                                     std::tuple{kFileChooser, "/org/freedesktop/portal/desktop", &chooser},
                                     std::tuple{kProxyResolver, "/org/freedesktop/portal/desktop", &proxy}}) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the node can
        // be released at once.
        g_dbus_node_info_unref(node);
    }
    // Names are requested after the objects are registered, so a client that sees a name can
    // already call what is behind it.
    for (const char* name : {"org.freedesktop.FileManager1", "org.freedesktop.portal.Desktop"}) {
        g_bus_own_name_on_connection(
            bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) { ++static_cast<FakeDesktop*>(self)->m_owned; }, nullptr,
            this, nullptr);
    }
}

void FakeDesktop::serve() {
    // Must come before the connection and the registrations, which pick up the thread's default
    // context as they are made.
    g_main_context_push_thread_default(m_context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Without a connection the thread ends here, m_owned stays 0, and the constructor reports the
    // failure when its wait runs out.
    if (bus) {
        export_objects(bus);
        g_main_loop_run(m_loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(m_context);
}

}  // namespace corvina::desktop
