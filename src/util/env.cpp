/*
 * Reads environment variables and the wall clock, treating unusable values as absent: a blank or
 * invalid variable gives nothing, and a time before the epoch gives 0.
 */
#include "util/env.h"

#include "util/utf8.h"

#include <chrono>
#include <cstdlib>

namespace corvina {

std::string trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    // Both positions are inclusive: for " ab " b is 1 and e is 2, so two characters are kept.
    return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> env_non_blank(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    std::string value(v);
    if (trim(value).empty()) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto h = env_non_blank("HOME")) return std::filesystem::path(*h);
    if (auto h = env_non_blank("USERPROFILE")) return std::filesystem::path(*h);
    return std::nullopt;
}

uint64_t now_ms() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace corvina
