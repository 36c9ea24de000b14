// Values fixed when the program is built (generated into build_info.cpp).
#pragma once

namespace corvina::build {

extern const char* const kGitSha;      // 40 hex digits, or empty
extern const char* const kBuildEpoch;  // decimal seconds, or empty

}  // namespace corvina::build
