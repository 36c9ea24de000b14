// Path texts for the page's path facility: lexical operations only (no file
// is touched), so the page gets the same answers as the host would compute.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvina::path_ops {

// Lexically normal form: "." and ".." folded, duplicate and trailing
// separators dropped; "" → ".".
std::string normalize(const std::string& path);
// The parts joined with "/" and normalised; an absolute part restarts.
std::string join(const std::vector<std::string>& parts);
// `parts` resolved against `cwd` (an absolute folder) and normalised.
std::string resolve(const std::vector<std::string>& parts, const std::string& cwd);
// The folder part of a normalised path: "/a/b" → "/a", "a" → ".", "/" → "/".
std::string dirname(const std::string& path);
// The extension without its dot; nothing when the last part has none.
std::optional<std::string> extname(const std::string& path);
// The last part, without `suffix` when it ends with it (and is longer).
std::string basename(const std::string& path, const std::string& suffix = "");
bool is_absolute(const std::string& path);

}  // namespace corvina::path_ops
