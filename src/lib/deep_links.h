// Second launch: the running instance's side of the hand-off.
#pragma once

#include "lib/app.h"

#include <optional>
#include <string>
#include <vector>

namespace corvina {

// The trimmed argument when it starts (case-sensitively) with "corvina://",
// "corvina-dev://", "https://" or "http://".
std::optional<std::string> is_accepted_deep_link(const std::string& arg);

// Gives the arguments to the deep-link facility, brings the window `main` to
// the front and emits "corvina:deep-link-native" with the accepted links.
void handle_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace corvina
