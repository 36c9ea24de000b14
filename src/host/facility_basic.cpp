// Small facilities: application information, events, paths, process exit and
// restart, and the launch deep links.
#include "host/facility_ops.h"
#include "host/scopes.h"
#include "lib/path_ops.h"

#include <unistd.h>

#include <climits>

namespace corvina::host {

namespace {

using Grant = config::GrantedOperation;

// Ids handed out by listen/add_listener; the page keeps its own handlers,
// so the host only has to answer with a fresh id.
int next_listener_id() {
    // The counter is raised before it is returned, so the first id is 1. It has no lock and relies
    // on operations running on the main thread.
    static int id = 0;
    return ++id;
}

void app_name(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(config::kProductName)); }
void app_version(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(config::kVersion)); }
void app_identifier(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(config::kIdentifier)); }

void app_host_version(GtkHost&, const Grant&, const json&, FacilityReply r) {
    // These calls report the WebKitGTK library loaded at run time, not the headers the program was
    // built with. Parts 2, 44 and 1 give "2.44.1".
    r(json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version())));
}

// No installer format is known for a copy run from a build or unpacked.
void app_bundle_type(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(nullptr)); }

// Serves both `app` add_listener and `event` listen, which therefore share one id sequence. The
// arguments are not read, so two calls for the same event get two different ids.
void new_listener(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(next_listener_id())); }
// Nothing was stored for an id, so there is nothing to look up: an unknown or repeated id is
// answered with null like any other.
void drop_listener(GtkHost&, const Grant&, const json&, FacilityReply r) { r(json(nullptr)); }

void event_emit(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    // need_text throws when the key is missing. It has to run before `r` is used, because the
    // thrown ArgumentError is turned into the answer and an operation answers exactly once.
    auto event = need_text(a, "event");
    // The contains test is required: `a` is const, and operator[] on a const json must not be
    // given a missing key. An absent payload is sent as null.
    json payload = a.contains("payload") ? a["payload"] : json(nullptr);
    auto sent = emit_json_event(host, event, payload);
    r(sent ? Result<json>(json(nullptr)) : Result<json>(err(sent.error())));
}

void event_emit_to(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    auto event = need_text(a, "event");
    if (!is_valid_event_name(event)) {
        return r(err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: " + event));
    }
    // The target takes one of three routes: a string is the label itself, an object supplies its
    // `label`, and a missing target or one of another type keeps the main window. An object
    // without a label becomes an empty text rather than falling back to the main window.
    std::string target = config::kMainWindowLabel;
    if (auto t = a.find("target"); t != a.end() && t->is_string()) target = t->get<std::string>();
    if (auto t = a.find("target"); t != a.end() && t->is_object()) target = opt_string(*t, "label").value_or("");
    json payload = a.contains("payload") ? a["payload"] : json(nullptr);
    // The application has one web view; any other target has no listener.
    if (target == config::kMainWindowLabel) host.emit_to_webviews(event, payload.dump());
    // Null is answered whether or not the target matched, so the page cannot tell from the answer
    // that an event was delivered.
    r(json(nullptr));
}

std::string working_dir() {
    // getcwd fails when, for example, the current directory has been removed or its path does not
    // fit the buffer. The root folder then stands in, so resolve still gets an absolute base.
    char cwd[PATH_MAX] = {0};
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
}

void path_resolve_directory(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    auto name = need_text(a, "directory");
    auto path = base_folder(host.native(), name);
    if (!path) return r(err("Unknown base folder: " + name));
    r(json(path->string()));
}

void path_resolve(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // A missing `paths` counts as an empty list, which leaves the working directory as the only
    // input. A `paths` of the wrong type throws instead.
    r(json(path_ops::resolve(arg_texts(a, "paths").value_or(std::vector<std::string>{}), working_dir())));
}
void path_normalize(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    r(json(path_ops::normalize(need_text(a, "path"))));
}
void path_join(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    r(json(path_ops::join(arg_texts(a, "paths").value_or(std::vector<std::string>{}))));
}
void path_dirname(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    r(json(path_ops::dirname(need_text(a, "path"))));
}
void path_extname(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    auto path = need_text(a, "path");
    auto ext = path_ops::extname(path);
    // A path without an extension is answered as an error, not as an empty text, so callers on the
    // page have to handle a failure here.
    r(ext ? Result<json>(json(*ext)) : Result<json>(err("Couldn't get the extension of " + path)));
}
void path_basename(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    r(json(path_ops::basename(need_text(a, "path"), arg_text(a, "ext").value_or(""))));
}
void path_is_absolute(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    r(json(path_ops::is_absolute(need_text(a, "path"))));
}

void process_exit(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    double code = arg_number(a, "code").value_or(0);
    // JSON numbers arrive as doubles, and the cast drops the fraction. 3.0 becomes 3, compares
    // equal and passes; 2.5 becomes 2 and is refused. A missing code means 0.
    if (code != static_cast<int>(code)) return r(err("invalid args `code`: expected an integer"));
    // The answer goes out before the exit is requested, since the page that waits for it may be
    // gone once shutdown is under way.
    r(json(nullptr));
    host.request_exit(static_cast<int>(code));
}

void process_restart(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    // Same order as in process_exit: answer first, then ask for the restart.
    r(json(nullptr));
    host.request_restart();
}

void deep_link_current(GtkHost& host, const Grant&, const json&, FacilityReply r) {
    auto links = host.launch_deep_links();
    // No links is answered as null, not as an empty array, so the page needs one test for "not
    // started by a link".
    r(links.empty() ? json(nullptr) : json(links));
}

}  // namespace

std::vector<OperationEntry> basic_operations() {
    // Each entry holds a plain function pointer, so an operation cannot carry captured state; what
    // it needs must come from the host, the grant, the arguments or a static.
    return {
        {"app", "name", app_name},
        {"app", "version", app_version},
        {"app", "identifier", app_identifier},
        {"app", "host_version", app_host_version},
        {"app", "bundle_type", app_bundle_type},
        {"app", "add_listener", new_listener},
        {"app", "remove_listener", drop_listener},
        {"event", "emit", event_emit},
        {"event", "emit_to", event_emit_to},
        {"event", "listen", new_listener},
        {"event", "unlisten", drop_listener},
        {"path", "resolve_directory", path_resolve_directory},
        {"path", "resolve", path_resolve},
        {"path", "normalize", path_normalize},
        {"path", "join", path_join},
        {"path", "dirname", path_dirname},
        {"path", "extname", path_extname},
        {"path", "basename", path_basename},
        {"path", "is_absolute", path_is_absolute},
        {"process", "exit", process_exit},
        {"process", "restart", process_restart},
        {"deep-link", "get_current", deep_link_current},
    };
}

}  // namespace corvina::host
