/*
 * Checks, decodes and cuts UTF-8 held as bytes. One strict sequence check serves validation, lossy
 * decoding and the search for an unfinished ending, while decode_utf8_at computes the value first
 * and tests its range afterwards. Tail cutting counts lead bytes and does not validate.
 */
#include "util/utf8.h"

namespace corvina {

namespace {

// Length of the valid sequence starting at s[i], or 0 when invalid. Sets
// `prefix` to how many bytes form a valid but incomplete start when the text
// ends early.
size_t sequence_length(std::string_view s, size_t i, size_t* prefix = nullptr) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t len;
    // Bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
    // admit overlong forms, ED surrogates, and F4 values beyond U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            if (prefix) *prefix = k;
            return 0;
        }
        unsigned char x = b(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (x < min || x > max) {
            // The offending byte is not counted, so decoding resumes on it: E2 82 41 gives a
            // prefix of 2 and the 41 survives.
            if (prefix) *prefix = k;
            return 0;
        }
    }
    return len;
}

}  // namespace

size_t decode_utf8_at(std::string_view s, size_t i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 computes 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Stays 1 when the lead byte itself is invalid, so the loop still advances.
        size_t prefix = 1;
        size_t n = sequence_length(s, i, &prefix);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // One replacement for the maximal valid prefix of a broken sequence.
            out.append("\xEF\xBF\xBD");
            i += prefix;
        }
    }
    return out;
}

size_t complete_utf8_prefix(std::string_view s) {
    // Only the last three bytes can start an unfinished sequence.
    size_t start = s.size() > 3 ? s.size() - 3 : 0;
    for (size_t i = start; i < s.size(); ++i) {
        size_t prefix = 0;
        // The broken sequence must reach the end of the text: for 61 E2 82 the check at index 1
        // gives prefix 2, 1 + 2 is the size, and the answer is 1.
        if (sequence_length(s, i, &prefix) == 0 && prefix > 0 && i + prefix == s.size()) return i;
    }
    return s.size();
}

std::string tail_chars(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    auto is_lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    size_t count = 0;
    for (char c : text) count += is_lead(c);
    if (count <= limit) return std::string(text);
    size_t skip = count - limit, i = 0;
    for (; i < text.size(); ++i) {
        if (is_lead(text[i])) {
            // The cut falls on a lead byte: with 5 characters and a limit of 3, two leads are
            // skipped and the third starts the result.
            if (skip == 0) break;
            --skip;
        }
    }
    return std::string(text.substr(i));
}

}  // namespace corvina
