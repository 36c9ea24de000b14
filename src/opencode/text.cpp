/*
 * Trims, lower-cases, counts and cuts UTF-8 text held as plain bytes. The Unicode lower-casing
 * decodes each character, maps it through one C library locale shared by all calls, and encodes it
 * again, while counting and cutting never decode and just look for bytes that start a character.
 * That locale is the only state, and it is set once.
 */
#include "opencode/text.h"

#include "util/utf8.h"
#include "workspace/text.h"

#include <locale.h>
#include <wctype.h>

namespace corvina::opencode {

std::string trim_text(std::string_view s) { return workspace::trim_ws(s); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        // Bytes of non-ASCII characters fall outside A to Z and pass unchanged, whatever the
        // locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

namespace {

// The top bits of the first byte give the length, and each later byte carries six bits: U+00E9
// becomes C3 A9.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The C library's Unicode case tables, whatever the process's own locale is.
locale_t unicode_locale() {
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t len = decode_utf8_at(s, i, cp);
        if (len == 0) {
            // An undecodable byte is copied alone and stepped over, so the loop always moves on.
            out.push_back(s[i]);
            ++i;
            continue;
        }
        if (cp < 0x80) {
            out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
        } else if (cp == 0x130) {
            // towlower_l returns a single character, so this two-character result is written by
            // hand.
            out += "i\xCC\x87";
        } else {
            encode(static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), unicode_locale())), out);
        }
        i += len;
    }
    return out;
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string first_chars(std::string_view s, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cutting at the start of character n + 1 keeps the one before it whole: "aéb" with n
            // = 2 is cut at byte 3.
            if (seen == n) return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

}  // namespace corvina::opencode
