// What a skill's SKILL.md says about itself: a one-line description (the
// first prose line outside the front matter, at most 180 characters before
// "...") and a trigger (a "trigger:" or "when:" front-matter line, else the
// first item of a "When to use" section). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvina::opencode {

std::optional<std::string> extract_skill_description(std::string_view text);
std::optional<std::string> extract_skill_trigger(std::string_view text);

inline constexpr size_t kDescriptionChars = 180;

}  // namespace corvina::opencode
