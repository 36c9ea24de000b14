/*
 * Reads and writes JSON text through nlohmann::json and offers helpers on parsed values.
 * parse_jsonc first runs strip_jsonc, a single pass over the text, and hands the result to
 * parse_json, where parser exceptions become an Outcome error. The writers and the lenient readers
 * avoid exceptions on bad text or wrong types by replacing or falling back.
 */
#include "common/json.h"

#include "util/json.h"

namespace companion {

Outcome<json> parse_json(const std::string& text) {
    try {
        return json::parse(text, corvina::json_depth_guard<json>());
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

std::string strip_jsonc(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '"') {
            // Strings are copied whole, so "//" or "," inside them is not mistaken for syntax. A
            // backslash skips two characters, which keeps an escaped quote from ending the string.
            // This can step past the end of an unfinished string, so i is brought back to n.
            size_t start = i++;
            while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            i = i < n ? i + 1 : n;
            out.append(text, start, i - start);
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            out.push_back(' ');
        } else if (c == ',') {
            // A comma followed only by blanks and comments before a closing
            // bracket is a trailing comma: drop it.
            size_t j = i + 1;
            for (;;) {
                while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
                if (j + 1 < n && text[j] == '/' && text[j + 1] == '/') {
                    while (j < n && text[j] != '\n') ++j;
                } else if (j + 1 < n && text[j] == '/' && text[j + 1] == '*') {
                    size_t end = text.find("*/", j + 2);
                    j = end == std::string::npos ? n : end + 2;
                } else {
                    break;
                }
            }
            if (!(j < n && (text[j] == '}' || text[j] == ']'))) out.push_back(',');
            ++i;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

Outcome<json> parse_jsonc(const std::string& text) { return parse_json(strip_jsonc(text)); }

std::string pretty_json(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// With target {"a":1,"b":{"c":2}} and patch {"a":null,"b":{"d":3}} the result is
// {"b":{"c":2,"d":3}}. A patch that is no object replaces the target entirely.
void merge_json(json& target, const json& patch) {
    if (!patch.is_object()) {
        target = patch;
        return;
    }
    if (!target.is_object()) target = json::object();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.value().is_null()) {
            target.erase(it.key());
        } else if (it.value().is_object()) {
            // A missing key is created as null and becomes an object in the recursion, so nulls
            // nested in the patch are left out rather than stored.
            merge_json(target[it.key()], it.value());
        } else {
            target[it.key()] = it.value();
        }
    }
}

bool is_valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: C3 starts two bytes, E2 three. A stray
        // continuation byte such as A9 gives 0 and fails.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += len;
    }
    return true;
}

std::string text_or(const json& obj, const char* key, const std::string& fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_or(const json& obj, const char* key, bool fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The pointer refers into obj and is valid only as long as obj lives and that member is not
// changed or removed.
const json* object_at(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace companion
