/*
 * Sends WebDriver commands as JSON over HTTP and unwraps the "value" of each answer. Every command
 * goes through call(), which opens a new client each time and turns transport, format and driver
 * errors into one exception type.
 */
#include "support/webdriver.h"

#include <httplib.h>

namespace corvina::desktop {

json WebDriver::call(const std::string& method, const std::string& path, const json& body, int timeout_s) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(timeout_s, 0);
    client.set_write_timeout(10, 0);
    // A command without parameters still posts an empty JSON object; GET and DELETE send no body.
    std::string text = body.is_null() ? std::string("{}") : body.dump();
    httplib::Result res = method == "GET"      ? client.Get(path.c_str())
                          : method == "DELETE" ? client.Delete(path.c_str())
                                               : client.Post(path.c_str(), text, "application/json");
    if (!res) throw WebDriverError("transport", httplib::to_string(res.error()) + " on " + method + " " + path);
    // Parsing without exceptions yields a discarded value on bad JSON, which the object test below
    // reports as "malformed".
    json answer = json::parse(res->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("value")) throw WebDriverError("malformed", res->body);
    json& value = answer["value"];
    // An error is recognised by its status or by an "error" string in the value, whichever is
    // there.
    if (res->status >= 400 || (value.is_object() && value.contains("error") && value["error"].is_string())) {
        std::string message = value.value("message", res->body);
        throw WebDriverError(value.value("error", "unknown"), (message.empty() ? res->body : message) + " (" + method + " " + path + ")");
    }
    return value;
}

bool WebDriver::ready() {
    try {
        // A driver that does not accept connections yet throws "transport", which counts as not
        // ready.
        return call("GET", "/status", nullptr, 2).value("ready", false);
    } catch (const WebDriverError&) {
        return false;
    }
}

std::string WebDriver::new_session(const json& capabilities) {
    return call("POST", "/session", json{{"capabilities", capabilities}}).at("sessionId").get<std::string>();
}

json WebDriver::execute(const std::string& session, const std::string& script, const json& args) {
    return call("POST", "/session/" + session + "/execute/sync", json{{"script", script}, {"args", args}});
}

json WebDriver::execute_async(const std::string& session, const std::string& script, const json& args) {
    return call("POST", "/session/" + session + "/execute/async", json{{"script", script}, {"args", args}});
}

// Waits 20 seconds for the answer instead of the default 90.
void WebDriver::delete_session(const std::string& session) { call("DELETE", "/session/" + session, nullptr, 20); }

}  // namespace corvina::desktop
