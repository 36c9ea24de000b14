#include "util/runnable_config.h"

namespace corvina {

bool is_opencode_config_path(const std::string& rel) {
    for (const char* name : {"opencode.json", "opencode.jsonc", ".opencode/opencode.json", ".opencode/opencode.jsonc"})
        if (rel == name) return true;
    return false;
}

std::optional<std::string> path_spelling_problem(const std::string& rel) {
    if (rel.empty()) return "is empty";
    if (rel.front() == '/') return "is absolute";
    for (unsigned char c : rel) {
        if (c < 0x20 || c == 0x7f) return "contains control characters";
        if (c == '\\') return "contains a backslash";
    }
    size_t start = 0;
    while (true) {
        size_t end = rel.find('/', start);
        std::string segment = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty()) return "has an empty segment (a doubled or trailing slash)";
        if (segment == "." || segment == "..") return "has a \"" + segment + "\" segment";
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace corvina
