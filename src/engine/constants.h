// The build's constants record (constants.json, embedded at build time):
// the OpenCode version this build ships and names in its install hints.
#pragma once

#include "util/result.h"

#include <string>
#include <string_view>

namespace corvina::engine {

// The embedded record's text.
std::string_view embedded_constants_json();

// `opencodeVersion` of a constants record, without a leading "v".
Result<std::string> parse_opencode_version(std::string_view constants_json);

// The pinned version of the embedded record.
std::string pinned_opencode_version();

}  // namespace corvina::engine
