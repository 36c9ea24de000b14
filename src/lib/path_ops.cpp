/*
 * Computes path texts with the lexical operations of std::filesystem. The functions that take a
 * path apart normalise it first, so "/a/b/" and "/a/b" give the same answer, and those that build
 * one normalise last.
 */
#include "lib/path_ops.h"

#include <filesystem>

namespace corvina::path_ops {

namespace fs = std::filesystem;

std::string normalize(const std::string& path) {
    if (path.empty()) return ".";
    // lexically_normal keeps a trailing slash, which the loop below removes without touching a
    // lone "/": "/a/./b/../c/" becomes "/a/c/" and then "/a/c".
    std::string out = fs::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
    fs::path p;
    for (auto& part : parts) {
        if (!part.empty()) p /= part;
    }
    return normalize(p.string());
}

std::string resolve(const std::vector<std::string>& parts, const std::string& cwd) {
    fs::path p = cwd;
    for (auto& part : parts) {
        // An absolute part replaces all that came before it, cwd included.
        if (!part.empty()) p /= part;
    }
    return normalize(p.string());
}

std::string dirname(const std::string& path) {
    std::string n = normalize(path);
    if (n == "/") return n;
    auto parent = fs::path(n).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::optional<std::string> extname(const std::string& path) {
    auto ext = fs::path(normalize(path)).filename().extension().string();
    // "a." yields just "." and ".profile" yields nothing, so neither has an extension.
    if (ext.size() < 2) return std::nullopt;
    return ext.substr(1);
}

std::string basename(const std::string& path, const std::string& suffix) {
    std::string n = normalize(path);
    std::string name = n == "/" ? "" : fs::path(n).filename().string();
    if (!suffix.empty() && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
    }
    return name;
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace corvina::path_ops
