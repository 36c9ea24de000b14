// JSON aliases and small readers shared by the core.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvina {

// Records keep their declared key order; free-form maps are sorted by the writer.
using json = nlohmann::ordered_json;

// Serde-style description of a value, as used in argument error texts:
// `string "x"`, `integer `5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_json_value(const json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const json& value, const std::string& expected);

// Optional text/number helpers for reading records leniently.
std::optional<std::string> opt_string(const json& obj, const char* key);

// Two-space indented text with keys in their stored order.
std::string pretty(const json& value);

// Text that comes from outside the process (children, peers, files, the page)
// is parsed with a bound on its nesting: walking, copying and writing a parsed
// document recurse once per level, and a document of a few thousand brackets
// would end the process instead of failing.
inline constexpr int kJsonDepthLimit = 512;
inline constexpr const char* kJsonTooDeep = "nested deeper than 512 levels";

// Thrown by the depth guard; a json::exception, so readers that catch those
// report it as they report any other unreadable text.
class JsonTooDeep : public nlohmann::detail::exception {
public:
    JsonTooDeep() : nlohmann::detail::exception(0, kJsonTooDeep) {}
};

// A parser callback that refuses nesting beyond kJsonDepthLimit and hands
// every event on to `inner` (when given) for its own checks.
template <class Json>
typename Json::parser_callback_t json_depth_guard(typename Json::parser_callback_t inner = nullptr) {
    return [inner = std::move(inner)](int depth, typename Json::parse_event_t event, Json& parsed) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kJsonDepthLimit) throw JsonTooDeep();
        return inner ? inner(depth, event, parsed) : true;
    };
}

// Parses outside text with the depth guard; the error is the reader's
// message without its exception tag.
template <class Json = json>
Result<Json> parse_json_limited(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end(), json_depth_guard<Json>());
    } catch (const nlohmann::detail::exception& e) {
        std::string what = e.what();
        if (!what.empty() && what[0] == '[') {
            auto close = what.find("] ");
            if (close != std::string::npos) what.erase(0, close + 2);
        }
        return err(what);
    }
}

}  // namespace corvina
