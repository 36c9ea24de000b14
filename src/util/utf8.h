// UTF-8 helpers for child output and files read as text: lossy decoding
// (invalid sequences become U+FFFD), validation, and the character-based
// tail kept of long output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvina {

inline constexpr size_t kOutputTailChars = 8000;

bool is_valid_utf8(std::string_view bytes);

// Decodes the sequence at bytes[i] into `cp`; answers its length, or 0 when
// it is invalid (overlong, surrogate, beyond U+10FFFF or cut short).
size_t decode_utf8_at(std::string_view bytes, size_t i, char32_t& cp);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Length of the longest prefix that does not end inside a multi-byte
// sequence which later bytes could still complete.
size_t complete_utf8_prefix(std::string_view bytes);

// The last `limit` characters (Unicode scalar values) of a UTF-8 text; the
// whole text when it has no more than that.
std::string tail_chars(std::string_view text, size_t limit);

}  // namespace corvina
