/*
 * Trimming and repair both walk the text with decode_utf8_at, where a length of 0 means that no
 * valid sequence starts at that byte; they then step on by one byte, while is_valid_utf8 stops
 * there. is_blank and trimmed_non_blank decide through trim_ws, so all three agree on what white
 * space is.
 */
#include "workspace/text.h"

#include "util/secret_files.h"
#include "util/utf8.h"

namespace corvina::workspace {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trim_ws(std::string_view s) {
    // begin stays at s.size() until a kept character is found, so empty and all-white text both
    // give an empty string.
    size_t begin = s.size(), end = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t len = decode_utf8_at(s, i, cp);
        bool ws = len != 0 && is_white_space(cp);
        // An invalid byte counts as text, so trimming keeps it.
        if (len == 0) len = 1;
        if (!ws) {
            if (begin == s.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    if (begin == s.size()) return {};
    return std::string(s.substr(begin, end - begin));
}

bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

std::string lower_for_match(std::string_view s) { return corvina::lower_for_match(s); }

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t len = decode_utf8_at(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t len = decode_utf8_at(bytes, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // One byte at a time: the bytes FF FF give two U+FFFD.
            i += 1;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    auto t = trim_ws(*s);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace corvina::workspace
