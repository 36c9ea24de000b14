/*
 * Builds the environment of child processes and locates the programs and folders they need.
 * Secrets are first moved from the process environment into a static list; EnvBlock::current then
 * copies what is left, and inherit hands a kept secret to one block by name. The other helpers
 * compute values for a caller to put in a block, such as the child's PATH and the cleaned Node and
 * Bun options, or search folders in a fixed order where the first match wins. Only
 * take_app_secrets changes the process environment, so it must run before threads start.
 */
#include "util/child_env.h"

#include "util/env.h"
#include "util/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace corvina {

namespace fs = std::filesystem;

namespace {

// Written once by take_app_secrets before any thread runs, read-only after.
std::vector<EnvPair>& kept_secrets() {
    static std::vector<EnvPair> kept;
    return kept;
}

}  // namespace

void take_app_secrets() {
    for (const char* name : kAppSecretVariables) {
        const char* value = std::getenv(name);
        if (!value) continue;
        // Replaces an earlier value of the same name, so a repeated call keeps one entry per
        // secret. The value is copied into the list before unsetenv takes it out of the
        // environment.
        std::erase_if(kept_secrets(), [&](const EnvPair& p) { return p.first == name; });
        kept_secrets().emplace_back(name, value);
        ::unsetenv(name);
    }
}

std::vector<std::string> environment_with_app_secrets() {
    std::vector<std::string> out;
    // environ itself can be null, for example after clearenv, hence the test of the pointer before
    // its target.
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    for (const auto& [k, v] : kept_secrets()) out.push_back(k + "=" + v);
    return out;
}

EnvBlock EnvBlock::current() {
    EnvBlock block;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Skips entries without '=' or with an empty name, as they have no name to store. The
        // split is at the first '=', so "A=b=c" gives the value "b=c".
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        // Filters by name even after take_app_secrets has run, so a secret set again later still
        // stays out of the block.
        if (std::find(std::begin(kAppSecretVariables), std::end(kAppSecretVariables), name) !=
            std::end(kAppSecretVariables))
            continue;
        block.set(name, entry.substr(eq + 1));
    }
    return block;
}

void EnvBlock::inherit(const char* name) {
    for (const auto& [k, v] : kept_secrets()) {
        // The kept value wins over one now in the environment. A name found in neither place
        // leaves the block unchanged.
        if (k == name) return set(name, v);
    }
    if (const char* value = std::getenv(name)) set(name, value);
}

// Overwrites in place, so a name occurs at most once in the block and keeps its position;
// entries() therefore gives the child no duplicates.
void EnvBlock::set(const std::string& name, const std::string& value) {
    for (auto& [k, v] : m_vars) {
        if (k == name) {
            v = value;
            return;
        }
    }
    m_vars.emplace_back(name, value);
}

void EnvBlock::unset(const std::string& name) {
    std::erase_if(m_vars, [&](const EnvPair& p) { return p.first == name; });
}

std::optional<std::string> EnvBlock::get(const std::string& name) const {
    for (auto& [k, v] : m_vars) {
        if (k == name) return v;
    }
    return std::nullopt;
}

std::vector<std::string> EnvBlock::entries() const {
    std::vector<std::string> out;
    out.reserve(m_vars.size());
    for (auto& [k, v] : m_vars) out.push_back(k + "=" + v);
    return out;
}

bool is_executable_file(const fs::path& path) {
    struct stat st{};
    // stat follows links. The regular-file test is needed because X_OK also succeeds on a folder
    // that may be searched.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> split_path_list(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // The end of the string counts as a separator: "/bin::/usr/bin" gives "/bin" and "/usr/bin",
    // and an empty list gives nothing.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // An empty entry means the working folder, which for a child is the
        // project folder: never let it shadow real programs.
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<fs::path> user_tool_dirs(const fs::path& home) {
    return {home / ".volta" / "bin", home / ".local" / "share" / "pnpm", home / ".bun" / "bin",
            home / ".cargo" / "bin", home / ".npm-global" / "bin",      home / ".local" / "bin"};
}

static bool is_dir(const fs::path& p) {
    // The error_code overload does not throw on a failed lookup; a missing or unreadable path
    // counts as no folder.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<std::string> augmented_path(const std::vector<fs::path>& extra) {
    std::vector<std::string> list;
    auto add = [&](const std::string& entry) {
        // The first occurrence keeps its place, so a folder added early stays ahead even if PATH
        // lists it again later.
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    };
    for (auto& dir : extra) {
        if (is_dir(dir)) add(dir.string());
    }
    if (auto home = home_dir()) {
        for (auto& dir : user_tool_dirs(*home)) {
            if (is_dir(dir)) add(dir.string());
        }
    }
    if (const char* path = std::getenv("PATH")) {
        for (auto& entry : split_path_list(path)) add(entry);
    }
    if (list.empty()) return std::nullopt;
    std::string joined;
    for (auto& entry : list) {
        // PATH entries were split at ':' and cannot contain one, so only an extra folder or a tool
        // folder under the home can trigger this. The whole result is then given up, since the
        // entry would be read back as two folders.
        if (entry.find(':') != std::string::npos) return std::nullopt;
        if (!joined.empty()) joined += ':';
        joined += entry;
    }
    return joined;
}

namespace {

// Splits on Unicode white space (the text is UTF-8).
std::vector<std::string> split_whitespace(const std::string& s) {
    static const char* kWide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                  "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // Gives the byte length of the white space starting at i, or 0 if there is none, so the loop
    // below steps over a multi-byte space whole and never splits a character.
    auto space_len = [&](size_t i) -> size_t {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        for (const char* w : kWide) {
            if (s.compare(i, std::char_traits<char>::length(w), w) == 0) return std::char_traits<char>::length(w);
        }
        // U+2000..U+200A
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
            return 3;
        }
        return 0;
    };
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < s.size();) {
        if (size_t n = space_len(i)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value; clear makes it surely empty for the
            // next token.
            cur.clear();
            i += n;
        } else {
            cur += s[i++];
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::optional<std::string> utf8_env(const char* name) {
    const char* v = std::getenv(name);
    // Text that is not valid UTF-8 is treated like an unset variable, so the caller leaves it as
    // it is.
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

bool is_supported_dns_result_order(const std::string& value) {
    std::string v = trim(value);
    // Lowers ASCII letters only, independent of the locale, so " IPv4First " is accepted.
    for (auto& c : v) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return v == "verbatim" || v == "ipv4first";
}

// Removes unsupported settings of the flag in both spellings, "--dns-result-order=x" and
// "--dns-result-order x", and keeps the other tokens in order. For example, "--inspect
// --dns-result-order=other" becomes "--inspect". If the bad setting was the only token, the result
// is an empty string, which differs from no result.
std::optional<std::string> sanitize_dns_result_order_option(const std::string& option) {
    static const std::string kFlag = "--dns-result-order";
    auto tokens = split_whitespace(option);
    if (tokens.empty()) return std::nullopt;
    std::vector<std::string> kept;
    bool dropped = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.rfind(kFlag + "=", 0) == 0) {
            if (is_supported_dns_result_order(t.substr(kFlag.size() + 1))) kept.push_back(t);
            else dropped = true;
        } else if (t == kFlag) {
            if (i + 1 < tokens.size() && is_supported_dns_result_order(tokens[i + 1])) {
                kept.push_back(t);
                kept.push_back(tokens[i + 1]);
            } else {
                dropped = true;
            }
            // The token after a bare flag is its value and is consumed whether kept or not:
            // "--dns-result-order other --inspect" leaves just "--inspect". A flag at the very end
            // has no value and is dropped alone.
            if (i + 1 < tokens.size()) ++i;
        } else {
            kept.push_back(t);
        }
    }
    // No result means nothing had to go, so the caller adds no override and the original text,
    // spacing included, stays in force.
    if (!dropped) return std::nullopt;
    std::string joined;
    for (auto& t : kept) {
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    return joined;
}

std::vector<EnvPair> apply_dns_result_order() {
    std::vector<EnvPair> pairs{{"BUN_CONFIG_DNS_RESULT_ORDER", "verbatim"}};
    // An emptied option is still added as an empty value, because the pair must replace the
    // setting the child would otherwise inherit.
    for (const char* name : {"BUN_OPTIONS", "NODE_OPTIONS"}) {
        if (auto value = utf8_env(name)) {
            if (auto cleaned = sanitize_dns_result_order_option(*value)) pairs.emplace_back(name, *cleaned);
        }
    }
    return pairs;
}

std::vector<fs::path> user_data_dirs() {
    auto home = home_dir();
    if (!home) return {};
    return {*home / ".local" / "share", *home / ".config"};
}

std::vector<fs::path> user_config_dirs() {
    auto home = home_dir();
    if (!home) return {};
    return {*home / ".config"};
}

std::optional<std::string> find_user_file(const char* variable, const std::vector<fs::path>& folders,
                                          const fs::path& relative) {
    // Tests presence, not content: a variable set to an empty string also ends the search.
    if (std::getenv(variable)) return std::nullopt;
    for (auto& folder : folders) {
        std::error_code ec;
        // The result is the folder that holds the file, not the path of the file itself.
        if (fs::is_regular_file(folder / relative, ec)) return utf8_lossy(folder.string());
    }
    return std::nullopt;
}

std::vector<fs::path> sidecar_dirs(const std::optional<fs::path>& resource_dir, const std::optional<fs::path>& exe_dir) {
    std::vector<fs::path> candidates;
    if (exe_dir) candidates.push_back(*exe_dir);
    if (resource_dir) {
        candidates.push_back(*resource_dir / "sidecars");
        candidates.push_back(*resource_dir);
    }
    candidates.push_back(kDevSidecarsDir);
    std::vector<fs::path> kept;
    for (auto& c : candidates) {
        if (!is_dir(c)) continue;
        // Candidates can coincide, for example when both folders given are the same; the earlier
        // position is kept because callers search in this order.
        if (std::find(kept.begin(), kept.end(), c) == kept.end()) kept.push_back(c);
    }
    return kept;
}

std::optional<fs::path> find_companion_program(const std::string& name, const std::optional<fs::path>& resource_dir,
                                               const std::optional<fs::path>& exe_dir) {
    for (auto& dir : sidecar_dirs(resource_dir, exe_dir)) {
        // A file that exists but cannot be executed is passed over, and the search goes on in the
        // next folder.
        if (is_executable_file(dir / name)) return dir / name;
    }
    return std::nullopt;
}

}  // namespace corvina
