/*
 * Turns registry text into a JSON value and takes typed fields out of it. `parse_strict_json`
 * reports failure through its `Result`, whereas `FieldReader` throws `RecordError`, whose text
 * ends in the path of the offending field. The field methods share one pattern: settle absence and
 * null first, then check the type, then convert.
 */
#include "workspace/record_reader.h"

#include <set>

namespace corvina::workspace {

namespace {

std::string at_suffix(const std::string& at) { return at.empty() ? "" : " at `" + at + "`"; }

}  // namespace


Result<json> parse_strict_json(std::string_view text) {
    // The JSON reader would skip a byte-order mark; strict text has none.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return err("unexpected byte-order mark at line 1 column 1");
    // One set of keys per open object; arrays push nothing, so the depth of
    // the innermost object is tracked alongside its keys.
    std::vector<std::pair<int, std::set<std::string>>> open;
    // The first repeated key is only noted here; parsing runs on and the refusal follows
    // afterwards.
    std::string duplicate;
    json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start: open.push_back({depth, {}}); break;
        case json::parse_event_t::object_end:
            if (!open.empty()) open.pop_back();
            break;
        case json::parse_event_t::key:
            // Keys are compared within their own object: in `{"a":{"a":1},"a":2}` the inner `a`
            // goes into a set of its own, and the second outer `a` is the duplicate.
            if (!open.empty() && !open.back().second.insert(parsed.get<std::string>()).second && duplicate.empty()) {
                duplicate = parsed.get<std::string>();
            }
            break;
        default: break;
        }
        // Returning false would make the parser discard the element.
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), json_depth_guard<json>(check), true, false);
        if (!duplicate.empty()) return err("duplicate field `" + duplicate + "`");
        return value;
    } catch (const json::exception& e) {
        // A repeated key outranks a later syntax error: `{"a":1,"a":2` reports the duplicate, not
        // the missing brace.
        if (!duplicate.empty()) return err("duplicate field `" + duplicate + "`");
        return err(json_error_text(e));
    }
}

void throw_type(const json& found, const std::string& expected, const std::string& at) {
    throw RecordError{invalid_type(found, expected) + at_suffix(at)};
}

// Keeps a reference to `value`, not a copy, so the JSON must outlive the reader. The check uses
// `m_where` because `where` has been moved from by then.
FieldReader::FieldReader(const json& value, std::string where, const char* what) : m_obj(value), m_where(std::move(where)) {
    if (!value.is_object()) throw_type(value, what, m_where);
}

bool FieldReader::present(const char* key) const { return m_obj.find(key) != m_obj.end(); }

bool FieldReader::has(const char* key) const {
    auto it = m_obj.find(key);
    return it != m_obj.end() && !it->is_null();
}

// Check `present` or `has` first: for an absent key the JSON library throws its own exception, not
// a `RecordError`.
const json& FieldReader::at(const char* key) const { return m_obj.at(key); }

std::string FieldReader::path(const char* key) const { return m_where.empty() ? key : m_where + "." + key; }

// A null `key` puts the blame on the record itself instead of one of its fields.
void FieldReader::fail(const std::string& problem, const char* key) const {
    throw RecordError{problem + at_suffix(key ? path(key) : m_where)};
}

std::string FieldReader::req_string(const char* key) const {
    // The path given is the record's, as the field itself doesn't exist.
    if (!present(key)) throw RecordError{"missing field `" + std::string(key) + "`" + at_suffix(m_where)};
    const json& v = at(key);
    if (!v.is_string()) throw_type(v, "a string", path(key));
    return v.get<std::string>();
}

std::optional<std::string> FieldReader::opt_string(const char* key, bool null_ok) const {
    if (!present(key)) return std::nullopt;
    const json& v = at(key);
    if (v.is_null() && null_ok) return std::nullopt;
    if (!v.is_string()) throw_type(v, "a string", path(key));
    return v.get<std::string>();
}

std::optional<uint64_t> FieldReader::opt_uint(const char* key, uint64_t max, const char* type) const {
    // Null counts as absent here, so `req_uint` never sees it through this call; called directly,
    // it rejects null as a type error.
    if (!has(key)) return std::nullopt;
    return req_uint(key, max, type);
}

uint64_t FieldReader::req_uint(const char* key, uint64_t max, const char* type) const {
    if (!present(key)) throw RecordError{"missing field `" + std::string(key) + "`" + at_suffix(m_where)};
    const json& v = at(key);
    // Must come before the integer test, which also holds for unsigned values; a number above the
    // signed range would be misread there.
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > max) fail("invalid value: integer `" + v.dump() + "`, expected " + type, key);
        return n;
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and
        // pass it when `max` is that large.
        if (n < 0 || static_cast<uint64_t>(n) > max) fail("invalid value: integer `" + v.dump() + "`, expected " + type, key);
        return static_cast<uint64_t>(n);
    }
    // Reached by anything that isn't an integer, 1.0 included. No return follows because
    // `throw_type` doesn't come back.
    throw_type(v, type, path(key));
}

std::optional<bool> FieldReader::opt_bool(const char* key) const {
    if (!has(key)) return std::nullopt;
    const json& v = at(key);
    if (!v.is_boolean()) throw_type(v, "a boolean", path(key));
    return v.get<bool>();
}

std::vector<std::string> FieldReader::string_list(const char* key) const {
    std::vector<std::string> out;
    if (!present(key)) return out;
    const json& v = at(key);
    if (!v.is_array()) throw_type(v, "a sequence", path(key));
    for (size_t i = 0; i < v.size(); ++i) {
        // One wrong element rejects the whole list, and the path carries its index, as in `key[1]`
        // for the second.
        if (!v[i].is_string()) throw_type(v[i], "a string", path(key) + "[" + std::to_string(i) + "]");
        out.push_back(v[i].get<std::string>());
    }
    return out;
}

}  // namespace corvina::workspace
