// Strict reading of the registry's JSON records: one JSON value with only
// white space around it, no key given twice in one object, and fields read by
// exact key with their declared types. Unknown keys are ignored. Messages name
// the problem and the key path ("invalid type: null, expected a string at
// `workspaces[0].name`").
#pragma once

#include "util/json.h"
#include "util/result.h"
#include "workspace/json5_reader.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::workspace {

// Parses strict JSON text; refuses a key given twice in one object.
Result<json> parse_strict_json(std::string_view text);

// Thrown by FieldReader; caught at each reader's boundary.
struct RecordError {
    std::string text;
};

// Reads the fields of one JSON object; every method throws RecordError.
class FieldReader {
public:
    // `what` names the record in a type error ("struct WorkspaceState").
    FieldReader(const json& value, std::string where, const char* what);

    bool has(const char* key) const;  // present and not null
    bool present(const char* key) const;  // present, null included
    const json& at(const char* key) const;
    std::string path(const char* key) const;

    std::string req_string(const char* key) const;
    // Absent means none; null means none unless `null_ok` is false.
    std::optional<std::string> opt_string(const char* key, bool null_ok = true) const;
    std::optional<uint64_t> opt_uint(const char* key, uint64_t max, const char* type) const;
    uint64_t req_uint(const char* key, uint64_t max, const char* type) const;
    std::optional<bool> opt_bool(const char* key) const;
    std::vector<std::string> string_list(const char* key) const;  // absent -> empty; null is an error

    [[noreturn]] void fail(const std::string& problem, const char* key) const;

private:
    const json& m_obj;
    std::string m_where;
};

// serde-style type error: "invalid type: {found}, expected {expected}".
[[noreturn]] void throw_type(const json& found, const std::string& expected, const std::string& at);

}  // namespace corvina::workspace
