// JSON aliases and small readers shared by the core.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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

}  // namespace corvina
