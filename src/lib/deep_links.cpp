/*
 * Filters the arguments of a second launch down to links and sends them to the page as one JSON
 * array, after the raw arguments have gone to the deep-link facility.
 */
#include "lib/deep_links.h"

#include "util/env.h"

namespace corvina {

std::optional<std::string> is_accepted_deep_link(const std::string& arg) {
    std::string t = trim(arg);
    for (const char* prefix : {"corvina://", "corvina-dev://", "https://", "http://"}) {
        if (t.rfind(prefix, 0) == 0) return t;
    }
    return std::nullopt;
}

void handle_second_instance(App& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
    app.deep_link_handle_args(args);
    if (app.has_main_window()) app.present_main_window();
    if (args.size() < 2) return;
    json kept = json::array();
    // Starts at 1, since argument 0 is by convention the program itself.
    for (size_t i = 1; i < args.size(); ++i) {
        if (auto link = is_accepted_deep_link(args[i])) kept.push_back(*link);
    }
    if (kept.empty()) return;
    (void)emit_json_event(app, "corvina:deep-link-native", kept);
}

}  // namespace corvina
