#include "util/secret_files.h"

#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"

#include <algorithm>
#include <string>

namespace corvina {

std::string lower_for_match(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(s[i + 2]) == 0xAA) {
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

namespace {

constexpr std::string_view kCredentials = "凭据文件";
constexpr std::string_view kKeyFile = "密钥文件";
constexpr std::string_view kEnvFile = "环境变量文件";

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::optional<std::string> name_reason(const std::string& n) {
    if (n == ".env" || n.starts_with(".env.") || n.ends_with(".env")) return std::string(kEnvFile);
    if (one_of(n, {"credentials.json", "credentials.yaml", "credentials.yml", "application_default_credentials.json",
                   "credentials.tfrc.json", "auth.json", ".npmrc", ".yarnrc.yml", ".pypirc", ".netrc", "_netrc",
                   ".git-credentials", ".pgpass", ".vault-token", ".s3cfg", ".boto", ".htpasswd", ".dockercfg", "kubeconfig"}))
        return std::string(kCredentials);
    for (std::string_view ext : {".key", ".pem", ".p12", ".pfx", ".jks", ".keystore", ".gpg", ".ppk", ".kdbx"})
        if (n.ends_with(ext)) return std::string(kKeyFile);
    if ((n.starts_with("id_") && !n.ends_with(".pub")) || n == "identity") return std::string(kKeyFile);
    return std::nullopt;
}

std::vector<std::string> path_parts(std::string_view rel_path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : lower_for_match(rel_path)) {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    return parts;
}

// The shapes of well-known tokens: a prefix, then a run of characters of a
// kind, at least `min` long (exactly, with `exact`).
enum class Chars { upper_digits, alnum, alnum_underscore, alnum_dash_underscore };

struct TokenShape {
    std::string_view prefix;
    Chars chars;
    size_t min;
    bool exact;
    std::string_view reason;
};

constexpr TokenShape kTokenShapes[] = {
    {"AKIA", Chars::upper_digits, 16, true, "AWS 访问密钥"},
    {"ASIA", Chars::upper_digits, 16, true, "AWS 访问密钥"},
    {"ghp_", Chars::alnum, 36, false, "GitHub 令牌"},
    {"gho_", Chars::alnum, 36, false, "GitHub 令牌"},
    {"ghu_", Chars::alnum, 36, false, "GitHub 令牌"},
    {"ghs_", Chars::alnum, 36, false, "GitHub 令牌"},
    {"ghr_", Chars::alnum, 36, false, "GitHub 令牌"},
    {"github_pat_", Chars::alnum_underscore, 22, false, "GitHub 令牌"},
    {"glpat-", Chars::alnum_dash_underscore, 20, false, "GitLab 令牌"},
    {"xoxa-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxb-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxe-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxp-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxr-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxs-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"sk-", Chars::alnum_dash_underscore, 20, false, "API 密钥"},
    {"npm_", Chars::alnum, 36, false, "npm 令牌"},
    {"AIza", Chars::alnum_dash_underscore, 35, false, "Google API 密钥"},
};

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool of_kind(char c, Chars chars) {
    switch (chars) {
        case Chars::upper_digits: return (c >= 'A' && c <= 'Z') || is_digit(c);
        case Chars::alnum: return is_alnum(c);
        case Chars::alnum_underscore: return is_alnum(c) || c == '_';
        case Chars::alnum_dash_underscore: return is_alnum(c) || c == '_' || c == '-';
    }
    return false;
}

// A token of `shape` at `at` (where its prefix was found): not glued to a
// word before it, a run long enough after it, holding a digit and a letter.
bool token_at(std::string_view text, size_t at, const TokenShape& shape) {
    if (at > 0 && (is_alnum(text[at - 1]) || text[at - 1] == '_' || text[at - 1] == '-')) return false;
    size_t i = at + shape.prefix.size();
    size_t end = i;
    bool digit = false, letter = false;
    while (end < text.size() && of_kind(text[end], shape.chars)) {
        digit |= is_digit(text[end]);
        letter |= !is_digit(text[end]) && is_alnum(text[end]);
        ++end;
    }
    size_t run = end - i;
    if (shape.exact ? run != shape.min : run < shape.min) return false;
    return digit && (letter || shape.chars == Chars::upper_digits);
}

std::optional<std::string> private_key_block(std::string_view text) {
    for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) {
        size_t close = text.find("-----", at + 11);
        if (close == std::string_view::npos || close - at > 80) continue;
        if (text.substr(at, close - at).find("PRIVATE KEY") != std::string_view::npos) return std::string("私钥");
    }
    return std::nullopt;
}

std::optional<std::string> token_reason(std::string_view text) {
    for (const auto& shape : kTokenShapes)
        for (size_t at = text.find(shape.prefix); at != std::string_view::npos; at = text.find(shape.prefix, at + 1))
            if (token_at(text, at, shape)) return std::string(shape.reason);
    return std::nullopt;
}

std::string squeezed(std::string_view name) {
    std::string k;
    for (char c : lower_for_match(name))
        if (c != '_' && c != '-') k.push_back(c);
    return k;
}

bool has_secret_word(const std::string& k) {
    for (std::string_view word : {"token", "secret", "password", "passwd", "apikey", "authorization", "cookie", "credential", "privatekey"})
        if (k.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::optional<std::string> secret_path_reason(std::string_view rel_path) {
    auto parts = path_parts(rel_path);
    if (parts.empty()) return std::nullopt;
    const std::string& name = parts.back();
    if (auto reason = name_reason(name)) return reason;
    const std::string parent = parts.size() >= 2 ? parts[parts.size() - 2] : "";
    if ((parent == ".aws" && name == "credentials") || (parent == ".docker" && name == "config.json") ||
        (parent == ".kube" && name == "config") || (parent == ".gem" && name == "credentials") ||
        (parent == ".cargo" && (name == "credentials" || name == "credentials.toml")) ||
        (parent == "gcloud" && (name == "credentials.db" || name == "access_tokens.db")))
        return std::string(kCredentials);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == ".gnupg" || parts[i] == "legacy_credentials") return std::string(kKeyFile);
        if (parts[i] == ".ssh" && !name.ends_with(".pub") && !name.starts_with("known_hosts") &&
            !name.starts_with("authorized_keys") && name != "config")
            return std::string(kKeyFile);
    }
    return std::nullopt;
}

bool is_secret_file_name(std::string_view name) { return name_reason(lower_for_match(name)).has_value(); }

std::optional<std::string> secret_content_reason(std::string_view content) {
    if (auto reason = private_key_block(content)) return reason;
    return token_reason(content);
}

std::optional<std::string> secret_file_reason(std::string_view rel_path, std::string_view content) {
    if (auto reason = secret_path_reason(rel_path)) return reason;
    return secret_content_reason(content);
}

bool is_secret_key_name(std::string_view key) {
    std::string k = squeezed(key);
    return has_secret_word(k) || k.find("headers") != std::string::npos || k.find("environment") != std::string::npos;
}

bool is_secret_param_name(std::string_view name) {
    std::string k = squeezed(name);
    return has_secret_word(k) || one_of(k, {"key", "auth", "sig", "signature", "pass", "pwd", "accesskey"});
}

namespace {

// A string's secrets, and what the string becomes without them (nullopt: the
// whole value goes).
struct StringSecrets {
    std::vector<SecretValue> found;
    std::optional<std::string> kept;
};

// The query of a URL-looking string, split at "&"; begin and end of the query.
bool query_of(std::string_view s, size_t& begin, size_t& end) {
    if (s.find("://") == std::string_view::npos) return false;
    size_t q = s.find('?');
    if (q == std::string_view::npos) return false;
    begin = q + 1;
    end = std::min(s.find('#', begin), s.size());
    return true;
}

StringSecrets string_secrets(const std::string& s, const std::string& path) {
    StringSecrets out;
    size_t begin = 0, end = 0;
    if (query_of(s, begin, end)) {
        std::string query;
        size_t at = begin;
        while (at <= end) {
            size_t amp = std::min(s.find('&', at), end);
            std::string_view param(s.data() + at, amp - at);
            std::string_view name = param.substr(0, param.find('='));
            if (param.find('=') != std::string_view::npos && is_secret_param_name(name)) {
                out.found.push_back({path + "?" + std::string(name), std::string(name)});
            } else if (!param.empty()) {
                query += (query.empty() ? "" : "&") + std::string(param);
            }
            at = amp + 1;
        }
        if (!out.found.empty()) {
            std::string kept = s.substr(0, begin - 1) + (query.empty() ? "" : "?" + query) + s.substr(end);
            if (!secret_content_reason(kept)) {
                out.kept = std::move(kept);
                return out;
            }
        }
    }
    if (auto reason = secret_content_reason(s)) {
        out.found.push_back({path, *reason});
        out.kept.reset();
        return out;
    }
    return out;
}

// A command-line argument naming a secret: "--flag=value" or "NAME=value"
// (the argument alone goes) or "--flag" (its value, the next argument, goes
// with it). The name, and whether the next argument is the value.
std::optional<std::pair<std::string, bool>> secret_arg(const std::string& arg, const std::string* next) {
    size_t dashes = arg.find_first_not_of('-');
    if (dashes == std::string::npos) return std::nullopt;
    size_t eq = arg.find('=');
    std::string name = arg.substr(dashes, eq == std::string::npos ? std::string::npos : eq - dashes);
    if (name.empty() || !is_secret_param_name(name)) return std::nullopt;
    for (char c : name)
        if (!is_alnum(c) && c != '_' && c != '-' && c != '.') return std::nullopt;
    if (eq != std::string::npos) return std::make_pair(arg.substr(0, eq), false);
    if (dashes == 0 || !next || next->starts_with("-")) return std::nullopt;
    return std::make_pair(arg, true);
}

void collect(nlohmann::ordered_json& value, const std::string& path, bool drop, std::vector<SecretValue>& found) {
    if (value.is_array()) {
        std::vector<bool> doomed(value.size(), false);
        for (size_t i = 0; i < value.size(); ++i) {
            std::string here = path + "." + std::to_string(i);
            if (value[i].is_string()) {
                const std::string& s = value[i].get_ref<const std::string&>();
                const std::string* next = i + 1 < value.size() && value[i + 1].is_string() ? &value[i + 1].get_ref<const std::string&>() : nullptr;
                if (auto arg = secret_arg(s, next)) {
                    found.push_back({path + " " + arg->first, arg->first});
                    doomed[i] = true;
                    if (arg->second) doomed[++i] = true;
                    continue;
                }
                auto secrets = string_secrets(s, here);
                if (secrets.found.empty()) continue;
                found.insert(found.end(), secrets.found.begin(), secrets.found.end());
                if (!secrets.kept) doomed[i] = true;
                else if (drop) value[i] = *secrets.kept;
            } else {
                collect(value[i], here, drop, found);
            }
        }
        if (drop)
            for (size_t i = value.size(); i-- > 0;)
                if (doomed[i]) value.erase(i);
        return;
    }
    if (!value.is_object()) return;
    std::vector<std::string> doomed;
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string here = path + "." + it.key();
        if (is_secret_key_name(it.key()) && !it.value().is_null() && it.value() != false) {
            found.push_back({here, it.key()});
            doomed.push_back(it.key());
        } else if (it.value().is_string()) {
            auto secrets = string_secrets(it.value().get<std::string>(), here);
            if (secrets.found.empty()) continue;
            found.insert(found.end(), secrets.found.begin(), secrets.found.end());
            if (!secrets.kept) doomed.push_back(it.key());
            else if (drop) it.value() = *secrets.kept;
        } else {
            collect(it.value(), here, drop, found);
        }
    }
    if (drop)
        for (const auto& k : doomed) value.erase(k);
}

}  // namespace

std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool drop) {
    std::vector<SecretValue> found;
    collect(value, path, drop, found);
    return found;
}

namespace {

using workspace::JsoncValue;

// One change to a configuration text: [begin, end) replaced by `with`, or
// item `index` of the container at `container` removed (with `also`, the one
// before it afterwards: a flag and its value).
struct TextEdit {
    std::vector<SecretValue> found;
    size_t container = std::string::npos;
    size_t index = 0;
    bool also_previous = false;
    size_t begin = 0, end = 0;
    std::string with;
};

const JsoncValue* container_at(const JsoncValue& value, size_t begin) {
    if (value.begin == begin && (value.kind == JsoncValue::Kind::object || value.kind == JsoncValue::Kind::array)) return &value;
    for (const auto& item : value.items)
        if (item.value.begin <= begin && begin < item.value.end)
            if (auto* found = container_at(item.value, begin)) return found;
    return nullptr;
}

// The first secret in the scanned document, as the edit that removes it.
std::optional<TextEdit> first_secret(std::string_view text, const JsoncValue& value, const std::string& path) {
    const bool object = value.kind == JsoncValue::Kind::object;
    for (size_t i = 0; i < value.items.size(); ++i) {
        const auto& item = value.items[i];
        std::string here = path + "." + (object ? item.key : std::to_string(i));
        std::string_view raw = text.substr(item.value.begin, item.value.end - item.value.begin);
        TextEdit edit;
        edit.container = value.begin;
        edit.index = i;
        if (object && is_secret_key_name(item.key) && raw != "null" && raw != "false") {
            edit.found.push_back({here, item.key});
            return edit;
        }
        if (item.value.kind == JsoncValue::Kind::string) {
            std::string s = workspace::jsonc_string(text, item.value);
            if (!object) {
                const auto* next_item = i + 1 < value.items.size() ? &value.items[i + 1] : nullptr;
                std::optional<std::string> next;
                if (next_item && next_item->value.kind == JsoncValue::Kind::string) next = workspace::jsonc_string(text, next_item->value);
                if (auto arg = secret_arg(s, next ? &*next : nullptr)) {
                    edit.found.push_back({path + " " + arg->first, arg->first});
                    if (arg->second) {
                        edit.index = i + 1;
                        edit.also_previous = true;
                    }
                    return edit;
                }
            }
            auto secrets = string_secrets(s, here);
            if (secrets.found.empty()) continue;
            edit.found = std::move(secrets.found);
            if (secrets.kept) {
                edit.container = std::string::npos;
                edit.begin = item.value.begin;
                edit.end = item.value.end;
                edit.with = nlohmann::json(*secrets.kept).dump();
            }
            return edit;
        }
        if (auto inner = first_secret(text, item.value, here)) return inner;
    }
    return std::nullopt;
}

struct Comment {
    size_t begin, end;  // the comment's text, "//" or "/*" to the end of line or "*/"
};

std::vector<Comment> comments_of(std::string_view text) {
    std::vector<Comment> out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            if (end > i && text[end - 1] == '\r') --end;
            out.push_back({i, end});
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            end = end == std::string_view::npos ? text.size() : end + 2;
            out.push_back({i, end});
            i = end - 1;
        }
    }
    return out;
}

// The secret-like name assigned in a comment ("apiKey": "…", token = …), or
// the kind of token it holds.
std::optional<std::string> comment_secret(std::string_view comment) {
    for (size_t i = 0; i < comment.size();) {
        if (!(is_alnum(comment[i]) || comment[i] == '_' || comment[i] == '-')) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < comment.size() && (is_alnum(comment[i]) || comment[i] == '_' || comment[i] == '-')) ++i;
        std::string_view word = comment.substr(start, i - start);
        size_t j = i;
        if (j < comment.size() && (comment[j] == '"' || comment[j] == '\'')) ++j;
        while (j < comment.size() && (comment[j] == ' ' || comment[j] == '\t')) ++j;
        if (j < comment.size() && (comment[j] == ':' || comment[j] == '=') && (is_secret_key_name(word) || is_secret_param_name(word))) {
            size_t v = j + 1;
            while (v < comment.size() && (comment[v] == ' ' || comment[v] == '\t')) ++v;
            if (v < comment.size() && comment[v] != ',' && comment[v] != '}') return std::string(word);
        }
    }
    return secret_content_reason(comment);
}

size_t line_of(std::string_view text, size_t at) { return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n')); }

// `text` without [begin, end); when that had its lines to itself, without
// those lines.
std::string cut(std::string_view text, size_t begin, size_t end) {
    size_t line_start = begin == 0 ? std::string_view::npos : text.rfind('\n', begin - 1);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    bool alone_before = text.substr(line_start, begin - line_start).find_first_not_of(" \t") == std::string_view::npos;
    size_t line_end = end;
    while (line_end < text.size() && (text[line_end] == ' ' || text[line_end] == '\t' || text[line_end] == '\r')) ++line_end;
    bool alone_after = line_end == text.size() || text[line_end] == '\n';
    if (alone_before && alone_after) {
        if (line_end < text.size()) ++line_end;
        return std::string(text.substr(0, line_start)) + std::string(text.substr(line_end));
    }
    // Trailing spaces before a comment at a line's end go with it.
    while (alone_after && begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t')) --begin;
    return std::string(text.substr(0, begin)) + std::string(text.substr(end));
}

}  // namespace

Result<ScrubbedText> secret_values_in_text(std::string text, const std::string& label, bool drop) {
    if (auto parsed = workspace::parse_json5(text); !parsed) return err(parsed.error());
    ScrubbedText out;
    const std::string original = text;
    // Comments first, last to first, so the earlier places stay where they are.
    auto comments = comments_of(text);
    std::vector<SecretValue> from_comments;
    for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
        auto secret = comment_secret(std::string_view(text).substr(it->begin, it->end - it->begin));
        if (!secret) continue;
        from_comments.push_back({label + " 第 " + std::to_string(line_of(text, it->begin)) + " 行注释", *secret});
        text = cut(text, it->begin, it->end);
    }
    std::reverse(from_comments.begin(), from_comments.end());
    // Values one at a time, each edit moving the text after it; without
    // `drop` the edits are made on a copy, which only tells what they found.
    for (;;) {
        auto scanned = workspace::scan_jsonc(text);
        if (!scanned) return err(scanned.error());
        auto edit = first_secret(text, *scanned, label);
        if (!edit) break;
        out.found.insert(out.found.end(), edit->found.begin(), edit->found.end());
        if (edit->container == std::string::npos) {
            text = workspace::splice(text, edit->begin, edit->end, edit->with);
            continue;
        }
        const JsoncValue* container = container_at(*scanned, edit->container);
        if (!container) return err("Cannot locate a value to remove");
        text = workspace::remove_item(text, *container, edit->index);
        if (edit->also_previous) {
            auto rescanned = workspace::scan_jsonc(text);
            if (!rescanned) return err(rescanned.error());
            const JsoncValue* again = container_at(*rescanned, edit->container);
            if (!again) return err("Cannot locate a value to remove");
            text = workspace::remove_item(text, *again, edit->index - 1);
        }
    }
    out.found.insert(out.found.begin(), from_comments.begin(), from_comments.end());
    out.text = drop ? std::move(text) : original;
    return out;
}

}  // namespace corvina
