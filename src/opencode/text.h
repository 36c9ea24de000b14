// Text helpers of OpenCode's project files: Unicode trimming, ASCII and
// Unicode lower-casing, and counting and cutting text by characters. Pure
// functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvina::opencode {

// Removes Unicode white space from both ends.
std::string trim_text(std::string_view s);

std::string ascii_lower(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Full lower case of every character (simple mappings, plus the one
// character whose lower case is two: U+0130 becomes "i" and U+0307).
// Invalid sequences are kept as they are.
std::string unicode_lower(std::string_view s);

// Characters (Unicode scalar values) of a UTF-8 text.
size_t char_count(std::string_view s);
// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view s, size_t n);

}  // namespace corvina::opencode
