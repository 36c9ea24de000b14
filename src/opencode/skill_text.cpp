/*
 * Pulls a short description and a usage trigger out of a skill's Markdown text. Both extractors
 * first cut the text into trimmed lines, so the later tests can compare whole lines and look at
 * the first character without regard to indentation. The trigger comes from the front matter if it
 * has one, else from the "When to use" section. Finding nothing gives an empty optional, not an
 * error.
 */
#include "opencode/skill_text.h"

#include "opencode/text.h"

#include <vector>

namespace corvina::opencode {

namespace {

// Lines split at line feeds, each trimmed (a carriage return included).
std::vector<std::string> trimmed_lines(std::string_view text) {
    // There is at least one line, even for empty text, and a final line feed adds an empty last
    // line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        lines.push_back(trim_text(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Removes one matching pair, then trims what was inside. The size check keeps a lone quote
// character from counting as both ends; mismatched quotes stay.
std::string strip_quotes(std::string value) {
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
        value = value.substr(1, value.size() - 2);
    }
    return trim_text(value);
}

std::optional<std::string> trigger_from_front_matter(const std::vector<std::string>& lines) {
    // Front matter counts only when the very first line is "---"; a blank line before it is enough
    // to rule it out.
    if (lines.empty() || lines[0] != "---") return std::nullopt;
    for (size_t i = 1; i < lines.size() && lines[i] != "---"; ++i) {
        const std::string& line = lines[i];
        // Splitting at the first colon keeps later ones in the value: "when: note: x" gives "note:
        // x".
        auto colon = line.find(':');
        if (line.empty() || colon == std::string::npos) continue;
        std::string key = trim_text(std::string_view(line).substr(0, colon));
        if (!equals_ignore_ascii_case(key, "trigger") && !equals_ignore_ascii_case(key, "when")) continue;
        std::string value = strip_quotes(trim_text(std::string_view(line).substr(colon + 1)));
        // A key with an empty value does not end the search; a later "trigger" or "when" can still
        // answer.
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

// Takes off bullets first, then numbering: "- 1. Run tests" becomes "1. Run tests", then "Run
// tests". A line of nothing but markers becomes empty, which the caller skips.
std::string strip_list_marker(std::string_view line) {
    size_t i = line.find_first_not_of("*+-");
    std::string rest = trim_text(i == std::string_view::npos ? std::string_view() : line.substr(i));
    size_t j = rest.find_first_not_of("0123456789.)");
    return trim_text(j == std::string::npos ? std::string_view() : std::string_view(rest).substr(j));
}

std::optional<std::string> trigger_from_section(const std::vector<std::string>& lines) {
    bool front = false, section = false;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        if (line == "---") {
            front = !front;
            continue;
        }
        if (front) continue;
        if (line[0] == '#') {
            size_t text_at = line.find_first_not_of('#');
            std::string heading = text_at == std::string::npos ? "" : trim_text(std::string_view(line).substr(text_at));
            // Headings of every level are compared alike, and any other heading closes the section
            // again, including a deeper one.
            section = equals_ignore_ascii_case(heading, "When to use");
            continue;
        }
        if (!section) continue;
        std::string item = strip_list_marker(line);
        if (!item.empty()) return item;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_skill_description(std::string_view text) {
    bool front = false;
    for (auto& line : trimmed_lines(text)) {
        if (line.empty()) continue;
        if (line == "---") {
            front = !front;
            continue;
        }
        if (front || line[0] == '#') continue;
        std::string prose;
        for (char c : line) {
            if (c != '`') prose.push_back(c);
        }
        // A line made only of backticks, such as a bare code fence, is empty by now and is passed
        // over.
        if (prose.empty()) continue;
        // The limit counts characters, and the three dots come on top of it.
        if (char_count(prose) > kDescriptionChars) return first_chars(prose, kDescriptionChars) + "...";
        return prose;
    }
    return std::nullopt;
}

std::optional<std::string> extract_skill_trigger(std::string_view text) {
    auto lines = trimmed_lines(text);
    if (auto t = trigger_from_front_matter(lines)) return t;
    return trigger_from_section(lines);
}

}  // namespace corvina::opencode
