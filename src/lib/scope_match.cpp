/*
 * Decides whether an address or a path lies within a scope of allow and deny patterns. An address
 * is matched as one text, with its scheme lowered first. A path is made canonical by path_allowed,
 * cut into segments and compared segment by segment, below the base folder that the pattern names.
 */
#include "lib/scope_match.h"

#include <algorithm>
#include <cctype>

namespace corvina::scope {

namespace fs = std::filesystem;

namespace {

// '*' any run of characters, '?' one character; everything else literal.
bool wildcard(std::string_view pattern, std::string_view text) {
    // Scans once with a single point of return: star is the last '*' seen and mark the text
    // position where its run ends. On a mismatch that run grows by one character and matching
    // resumes after the star. "a*c" against "abcc" first pairs its c with text[2], finds text left
    // over, sets mark to 3 and ends on the last c.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string lower_scheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return url;
    std::string out = url;
    for (size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

std::vector<std::string> segments(const fs::path& p) {
    std::vector<std::string> out;
    for (auto& part : p) {
        auto s = part.string();
        // Iterating a path yields "/" for the root and an empty part for a trailing slash; without
        // them "/a/b" is {"a", "b"}.
        if (!s.empty() && s != "/") out.push_back(s);
    }
    return out;
}

std::vector<std::string> split_pattern(std::string_view rest) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) out.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Segment-wise glob: "**" stands for zero or more whole segments.
bool match_segments(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& path, size_t si) {
    if (pi == pat.size()) return si == path.size();
    if (pat[pi] == "**") {
        // k starts at si and includes path.size(), so "**" may stand for nothing, even at the end.
        // {"**", "*"} matches {"a"} and {"a", "b"}, but not an empty path, because "*" still needs
        // a segment.
        for (size_t k = si; k <= path.size(); ++k) {
            if (match_segments(pat, pi + 1, path, k)) return true;
        }
        return false;
    }
    if (si == path.size()) return false;
    return wildcard(pat[pi], path[si]) && match_segments(pat, pi + 1, path, si + 1);
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
    std::error_code ec;
    // Resolves the part of the path that exists and normalises the rest, so a file not yet created
    // gets an answer too.
    auto c = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

}  // namespace

bool wildcard_matches(std::string_view pattern, std::string_view text) { return wildcard(pattern, text); }

bool url_matches(const std::string& pattern, const std::string& url) {
    return wildcard(lower_scheme(pattern), lower_scheme(url));
}

bool url_allowed(const Scope& scope, const std::string& url) {
    auto hit = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [&](auto& p) { return url_matches(p, url); });
    };
    // An empty allow list refuses every address.
    return hit(scope.allow) && !hit(scope.deny);
}

bool path_matches(const std::string& pattern, const BaseFolders& bases, const fs::path& path) {
    fs::path base = "/";
    std::string_view rest = pattern;
    if (!pattern.empty() && pattern[0] == '$') {
        auto slash = pattern.find('/');
        auto it = bases.find(pattern.substr(0, slash));
        if (it == bases.end() || it->second.empty()) return false;
        auto c = canonical_or_none(it->second);
        if (!c) return false;
        base = *c;
        // A bare variable such as "$HOME" leaves rest empty and so matches the folder alone.
        rest = slash == std::string::npos ? std::string_view() : std::string_view(pattern).substr(slash);
    }
    auto base_parts = segments(base);
    auto path_parts = segments(path);
    // Comparing whole segments keeps "/data/a" from covering "/data/ab". The size test comes first
    // because std::equal reads as many path segments as the base has.
    if (path_parts.size() < base_parts.size() || !std::equal(base_parts.begin(), base_parts.end(), path_parts.begin())) {
        return false;
    }
    // The base folder is matched literally; only the rest is a glob.
    std::vector<std::string> tail(path_parts.begin() + static_cast<long>(base_parts.size()), path_parts.end());
    return match_segments(split_pattern(rest), 0, tail, 0);
}

std::optional<fs::path> path_allowed(const Scope& scope, const BaseFolders& bases, const std::string& path) {
    // System calls end a path at a NUL, so the text checked here would differ from the path they
    // open.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(path);
    if (!p.is_absolute()) return std::nullopt;
    auto c = canonical_or_none(p);
    if (!c) return std::nullopt;
    auto hit = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [&](auto& pattern) { return path_matches(pattern, bases, *c); });
    };
    if (!hit(scope.allow) || hit(scope.deny)) return std::nullopt;
    // Hands back the very form that was matched, with symlinks resolved.
    return c;
}

}  // namespace corvina::scope
