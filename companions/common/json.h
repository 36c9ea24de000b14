// JSON for the stand-in programs: records keep their key order, and OpenCode's
// configuration files are read as JSON with comments (line and block comments,
// trailing commas).
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace companion {

using json = nlohmann::ordered_json;

// Parses strict JSON, nested no deeper than the core accepts; the error
// names the parser's complaint.
Outcome<json> parse_json(const std::string& text);

// Parses JSON with comments and trailing commas.
Outcome<json> parse_jsonc(const std::string& text);

// Removes comments and trailing commas, leaving strings untouched.
std::string strip_jsonc(const std::string& text);

// Two-space indented text with a final line feed.
std::string pretty_json(const json& value);

// One-line text; invalid UTF-8 inside strings is replaced, never thrown.
std::string compact_json(const json& value);

// Recursive merge: objects merge key by key, null removes a key, every
// other value (arrays included) replaces what was there.
void merge_json(json& target, const json& patch);

bool is_valid_utf8(const std::string& text);

// Lenient readers: the member when it has the right type, else the fallback.
std::string text_or(const json& obj, const char* key, const std::string& fallback = "");
bool bool_or(const json& obj, const char* key, bool fallback);
const json* object_at(const json& obj, const char* key);

}  // namespace companion
