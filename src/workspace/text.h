// Text helpers of the workspace registry: Unicode-aware trimming, the
// lower-casing used for path matching, and path-to-text conversion that
// replaces invalid UTF-8 with U+FFFD. Pure functions, any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::workspace {

// Removes Unicode White_Space characters from both ends.
std::string trim_ws(std::string_view s);
bool is_blank(std::string_view s);

// Lower-casing for comparisons against ASCII patterns: ASCII letters, plus
// the one non-ASCII character whose lower case is ASCII (KELVIN SIGN -> "k").
// Other characters never match an ASCII pattern and are kept as they are.
std::string lower_for_match(std::string_view s);

bool is_valid_utf8(std::string_view s);
// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

// The trimmed text when it holds anything but white space; none otherwise.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& s);

}  // namespace corvina::workspace
