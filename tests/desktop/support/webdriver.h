// A plain W3C WebDriver client over HTTP (WebKitWebDriver on loopback).
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace corvina::desktop {

using json = nlohmann::json;

struct WebDriverError : std::runtime_error {
    WebDriverError(std::string code, const std::string& message)
        : std::runtime_error(code + ": " + message), code(std::move(code)) {}
    std::string code;  // the W3C error code, e.g. "no such alert"
};

class WebDriver {
public:
    explicit WebDriver(int port) : m_port(port) {}

    // Answers the "value" of a command; throws WebDriverError.
    json call(const std::string& method, const std::string& path, const json& body = nullptr, int timeout_s = 90);
    bool ready();

    std::string new_session(const json& capabilities);
    json execute(const std::string& session, const std::string& script, const json& args = json::array());
    // The script's last argument is the callback that ends it.
    json execute_async(const std::string& session, const std::string& script, const json& args = json::array());
    void delete_session(const std::string& session);

private:
    int m_port;
};

}  // namespace corvina::desktop
