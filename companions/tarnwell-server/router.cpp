/*
 * Cuts request targets into decoded segments and finds the handler for them. Patterns and targets
 * go through the same split, so match can compare them segment by segment. add keeps each cut
 * pattern at the same index as its route, and match walks both lists in the order of adding, so
 * the first fit wins.
 */
#include "tarnwell-server/router.h"

#include "common/http.h"

namespace tarnwell {

std::string Call::query(const std::string& name) const {
    return req.has_param(name.c_str()) ? req.get_param_value(name.c_str()) : std::string();
}

namespace {

std::vector<std::string> split_raw(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty parts are dropped, so "//a/" and "/a" both give one segment "a". No pattern
        // segment is ever empty, and match relies on that when it reads the first character.
        if (!part.empty()) out.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> split_target(const std::string& target) {
    std::string path = target.substr(0, target.find_first_of("?#"));
    auto parts = split_raw(path);
    for (auto& p : parts) p = companion::percent_decode(p);
    return parts;
}

void Router::add(std::string method, std::string pattern, Handler handler) {
    m_patterns.push_back(split_raw(pattern));
    m_routes.push_back(Route{std::move(method), std::move(pattern), std::move(handler)});
}

const Route* Router::match(const std::string& method, const std::vector<std::string>& segments,
                           std::map<std::string, std::string>& params, bool& path_known) const {
    // HEAD is looked up as GET, so a GET handler also receives HEAD requests.
    std::string wanted = method == "HEAD" ? "GET" : method;
    for (size_t i = 0; i < m_routes.size(); ++i) {
        const auto& pattern = m_patterns[i];
        if (pattern.size() != segments.size()) continue;
        // Collected apart from params, so a candidate that fails halfway leaves the caller's map
        // untouched.
        std::map<std::string, std::string> found;
        bool ok = true;
        for (size_t k = 0; k < pattern.size() && ok; ++k) {
            if (pattern[k][0] == ':') {
                found[pattern[k].substr(1)] = segments[k];
            } else {
                ok = pattern[k] == segments[k];
            }
        }
        if (!ok) continue;
        if (m_routes[i].method != wanted) {
            // The search goes on, as a later route may have this path under the wanted method;
            // path_known can therefore be true beside a found route.
            path_known = true;
            continue;
        }
        params = std::move(found);
        return &m_routes[i];
    }
    return nullptr;
}

}  // namespace tarnwell
