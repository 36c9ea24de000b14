// Edits of a JSON5 document (JSON with comments, trailing commas, single
// quotes and bare keys) that keep its text: a scan records where every item,
// key, value and comma of the document sits, and each edit splices new text in
// at those places, so the comments, key order and layout of everything else
// stay byte for byte. New text follows the layout around it: one item per line
// with the neighbours' indentation and line ending in a container laid out
// over several lines, "a, b" in a container written on one line. A byte-order
// mark opening the text is no part of the value and stays where it is. The
// scan expects text the JSON5 reader has accepted. Pure functions, any thread.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::workspace {

struct JsoncItem;

struct JsoncValue {
    enum class Kind { object, array, string, other };
    Kind kind = Kind::other;
    size_t begin = 0;  // the value's text is [begin, end), brackets and quotes included
    size_t end = 0;
    std::vector<JsoncItem> items;  // members of an object, elements of an array

    // The last member with this key (the one a JSON reader keeps), or none.
    const JsoncItem* find_last(std::string_view key) const;
};

struct JsoncItem {
    std::string key;  // objects: the decoded key; arrays: empty
    size_t begin = 0;  // where the key (objects) or the value (arrays) starts
    size_t comma = std::string::npos;  // the comma after the item, when one follows
    JsoncValue value;
};

// Where the values of `text` sit; an error when the text is not one JSON5 value.
Result<JsoncValue> scan_jsonc(std::string_view text);

// The decoded text of a string value.
std::string jsonc_string(std::string_view text, const JsoncValue& value);

// `text` without item `index` of `container`, its comma and, when the item
// had its lines to itself, those lines together with its own comments: the
// one ending its last line and those right above it (no blank line between).
std::string remove_item(std::string_view text, const JsoncValue& container, size_t index);

// `text` with a member (`key`) or an element (no key) added after the last
// item of `container`.
std::string append_item(std::string_view text, const JsoncValue& container, const std::optional<std::string>& key,
                        const nlohmann::json& value);

// `text` with [begin, end) replaced by `with`.
std::string splice(std::string_view text, size_t begin, size_t end, std::string_view with);

// `value` as it is written at `at`: over several lines, indented one level
// below the line holding `at`, when `layout_of` spans lines; on one line otherwise.
std::string render_at(std::string_view text, size_t at, const JsoncValue& layout_of, const nlohmann::json& value);

// `text` changed so that it reads as `want`, touching only what differs:
// members `want` lacks are removed (with their own lines), members it adds
// are appended in the layout around them, and a value that differs is
// replaced, except that an object on both sides is compared member by
// member. Comments, order, indentation and line ends of everything else stay
// byte for byte. Blank text gets `want` as two-space indented JSON. An error
// when the text does not scan, or when the result would not read as `want`;
// nothing is ever reformatted to make a change fit.
Result<std::string> edit_jsonc_to(std::string_view text, const nlohmann::ordered_json& want);

}  // namespace corvina::workspace
