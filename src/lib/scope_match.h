// Scope matching of the page's facilities: address patterns ("http://*",
// "mailto:*") and path patterns that start with a base-folder variable
// ("$HOME", "$HOME/**/*", "$TEMP/**"). Paths are canonicalised before they
// are matched, so ".." or a symlink cannot step out of a folder.
//
// Pure functions of their inputs (the file system aside); any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::scope {

struct Scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// "*" stands for any run of characters and "?" for one; the rest is literal.
bool wildcard_matches(std::string_view pattern, std::string_view text);

// As wildcard_matches, with the scheme compared without case.
bool url_matches(const std::string& pattern, const std::string& url);
// Allowed when an allow pattern matches and no deny pattern does.
bool url_allowed(const Scope& scope, const std::string& url);

// "$HOME" → the folder it stands for.
using BaseFolders = std::map<std::string, std::filesystem::path>;

// Matches a canonical absolute path against one path pattern: the variable is
// replaced by its (canonicalised) folder, "*" matches within one segment,
// "**" any number of segments, and a trailing "/**" the folder itself too.
bool path_matches(const std::string& pattern, const BaseFolders& bases, const std::filesystem::path& canonical);

// The canonical form of an absolute `path` when the scope allows it; nothing
// when it is relative, empty, outside every allow pattern or inside a deny
// pattern.
std::optional<std::filesystem::path> path_allowed(const Scope& scope, const BaseFolders& bases,
                                                  const std::string& path);

}  // namespace corvina::scope
