/*
 * Waits until a server has loaded its folders, then asks it to dispose of what it runs, and
 * reports failures as text. settle_opencode calls await_folders_loaded first and posts the
 * disposal whether or not that succeeded, each step with its own time limit. Requests of both
 * steps go through ask, where an empty string means success.
 */
#include "util/opencode_settle.h"

#include "util/http_client.h"

#include <cctype>
#include <cstdint>
#include <future>

namespace corvina {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string trim_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A deadline already past gives zero, not a negative time; ask then gives up without sending
// anything.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left > 0ms ? left : 0ms;
}

// Empty when the request was answered with success, else why not.
std::string ask(const std::string& method, const std::string& url, const HttpHeaders& headers,
                Clock::time_point deadline) {
    auto left = left_until(deadline);
    if (left <= 0ms) return "no time left for " + url;
    // The first limit is capped at two seconds, the others get all the time left: 30 s to go gives
    // 2 s, 30 s and 30 s, while 500 ms gives 500 ms for all three.
    HttpLimits limits{std::min<std::chrono::milliseconds>(left, 2000ms), left, left};
    auto answer = http_request_ok(method, url, headers, method == "POST" ? "{}" : "", limits);
    return answer ? std::string() : answer.error();
}

}  // namespace

std::string basic_authorization(const std::string& username, const std::string& password) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = username + ":" + password;
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Three bytes make 24 bits, read as four six-bit indexes into the table: "a:b" gives 24,
        // 19, 41, 34, hence "YTpi".
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += table[(v >> shift) & 63];
    }
    // One or two bytes remain. The missing ones count as zero bits and "=" fills the group to four
    // characters: ":" alone becomes "Og==".
    if (size_t rest = in.size() - i) {
        uint32_t v = uint8_t(in[i]) << 16;
        if (rest == 2) v |= uint8_t(in[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += rest == 2 ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return "Basic " + out;
}

std::string percent_encode_component(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and "/" becomes "%2F". The unsigned type
    // keeps isalnum and the hex indexes in range.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

HttpHeaders headers_for(const OpencodeServer& server) {
    HttpHeaders headers{{"Accept", "application/json"}};
    if (!server.username.empty() || !server.password.empty())
        headers.emplace_back("Authorization", basic_authorization(server.username, server.password));
    return headers;
}

}  // namespace

std::string await_folders_loaded(const OpencodeServer& server, const std::vector<std::string>& folders,
                                 std::chrono::milliseconds limit) {
    const std::string base = trim_slashes(server.base_url);
    const HttpHeaders headers = headers_for(server);
    // All at once: each answer waits on its own folder's loading.
    const auto deadline = Clock::now() + limit;
    // Two requests per folder, each on its own thread. They share one deadline, so more folders do
    // not add up to a longer limit.
    std::vector<std::future<std::string>> asked;
    for (const auto& folder : folders) {
        const std::string query = "?directory=" + percent_encode_component(folder);
        for (const char* path : {"/agent", "/config/providers"}) {
            asked.push_back(std::async(std::launch::async, ask, "GET", base + path + query, headers, deadline));
        }
    }
    std::string problem;
    for (auto& answer : asked) {
        std::string why = answer.get();
        // Every answer is collected, but only the first reason in folder order is kept.
        if (problem.empty()) problem = why;
    }
    return problem;
}

SettleOutcome settle_opencode(const OpencodeServer& server, const std::vector<std::string>& folders,
                              const SettleLimits& limits) {
    SettleOutcome outcome;
    std::string why = await_folders_loaded(server, folders, limits.load);
    outcome.loaded = why.empty();
    if (!why.empty()) outcome.problem = "folders not loaded: " + why;

    HttpHeaders headers = headers_for(server);
    headers.emplace_back("Content-Type", "application/json");
    // The deadline counts from now, so time spent on loading does not shorten the disposal.
    why = ask("POST", trim_slashes(server.base_url) + "/global/dispose", headers, Clock::now() + limits.dispose);
    outcome.disposed = why.empty();
    if (!why.empty()) outcome.problem += (outcome.problem.empty() ? "" : "; ") + std::string("not disposed: ") + why;
    return outcome;
}

}  // namespace corvina
