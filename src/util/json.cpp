/*
 * Puts JSON values into the words of argument errors, reads optional text fields leniently and
 * writes indented text. invalid_type builds on describe_json_value; no function keeps state.
 */
#include "util/json.h"

namespace corvina {

std::string describe_json_value(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // dump() supplies the quotes and escapes, so a text holding a line break still gives a
    // one-line message.
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "unknown value";
    }
}

std::string invalid_type(const json& value, const std::string& expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}

std::optional<std::string> opt_string(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    // An absent key, a null and a value of another type all give the same empty result.
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string pretty(const json& value) { return value.dump(2); }

}  // namespace corvina
