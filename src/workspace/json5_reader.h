// Reading JSON5 text: comments, trailing commas, single-quoted strings, bare
// keys, hexadecimal and signed numbers and line continuations are turned into
// strict JSON, which the JSON reader then parses. Pure functions, any thread.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace corvina::workspace {

// JSONC text (comments, trailing commas, a leading byte-order mark) as strict
// JSON text with every line and column where it was: comments and trailing
// commas become spaces, line breaks stay and the mark is dropped. Nothing
// else is touched, so a strict reader still refuses what JSONC does not
// allow (single quotes, bare keys) and names the place as the user sees it.
std::string jsonc_as_json(std::string_view text);

// JSON5 text to strict JSON text; the parse itself is left to the JSON reader.
Result<std::string> json5_to_json(std::string_view text);
Result<nlohmann::json> parse_json5(std::string_view text);

// The JSON reader's message without its exception tag, in Chinese where the
// reader names a place (line and column) or refuses a nesting too deep.
std::string json_error_text(const std::exception& e);

}  // namespace corvina::workspace
