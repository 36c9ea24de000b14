#include "engine/constants.h"

#include "util/json.h"

namespace corvina::engine {

Result<std::string> parse_opencode_version(std::string_view text) {
    auto doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return err("constants.json must be valid JSON");
    auto version = opt_string(doc, "opencodeVersion");
    if (!version) return err("constants.json must include opencodeVersion");
    if (!version->empty() && (*version)[0] == 'v') version->erase(0, 1);
    return *version;
}

std::string pinned_opencode_version() {
    // CMake checks the record when it embeds it; a broken one cannot reach here.
    static const std::string version = [] {
        auto v = parse_opencode_version(embedded_constants_json());
        return v.ok() ? *v : v.error();
    }();
    return version;
}

}  // namespace corvina::engine
