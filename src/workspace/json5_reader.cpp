/*
 * Rewrites relaxed JSON as strict JSON text and words the strict reader's errors for the user.
 * Json5Converter builds a new string token by token, so positions may shift, and parse_json5()
 * hands the result to the JSON reader. jsonc_as_json() instead overwrites bytes in a copy, which
 * keeps every position after the byte-order mark's removal. Neither checks the grammar in full:
 * what they do not recognise is passed on for the strict reader to refuse.
 */
#include "workspace/json5_reader.h"

#include "util/json.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <regex>

namespace corvina::workspace {

namespace {

// The reader's words for what it met, in the interface's language.
std::string reader_words_in_chinese(std::string text) {
    // Applied from top to bottom, so a phrase has to stand above any shorter one it contains. Were
    // "unexpected " or "end of input" replaced first, "unexpected end of input" would no longer be
    // found; the same holds for ", or a literal" and ", or ".
    static const std::pair<const char*, const char*> kWords[] = {
        {"invalid literal", "无效的字面量"},
        {"; last read: ", "，最后读到："},
        {"unexpected end of input", "文本意外结束"},
        {"unexpected ", "意外的 "},
        {"; expected ", "，应为 "},
        {"end of input", "文本结尾"},
        {"string literal", "字符串"},
        {"number literal", "数字"},
        {", or a literal", " 或字面量"},
        {", or ", " 或 "},
    };
    for (const auto& [english, chinese] : kWords) {
        // The search goes on behind the inserted words, so a replacement is not searched again by
        // its own pair.
        for (size_t at = text.find(english); at != std::string::npos; at = text.find(english, at + std::strlen(chinese))) {
            text.replace(at, std::strlen(english), chinese);
        }
    }
    return text;
}

// "parse error at line L, column C: syntax error while parsing X - detail"
// as the user reads it: the place first, then what was wrong there.
std::string reader_message_in_chinese(const std::string& what) {
    if (what == kJsonTooDeep) return "嵌套超过 " + std::to_string(kJsonDepthLimit) + " 层";
    // Built once, on the first call. A message that does not have this form is returned unchanged
    // by the match below.
    static const std::regex kPlaced(R"(^parse error at line (\d+), column (\d+): (.*)$)");
    // Splits "syntax error while parsing object key - invalid literal" into "object key" and
    // "invalid literal". The first group admits no hyphen, so it ends at the first " - ".
    static const std::regex kSyntax(R"(^syntax error while parsing ([a-z ]+?) - (.*)$)");
    std::smatch placed;
    if (!std::regex_match(what, placed, kPlaced)) return what;
    const std::string where = "第 " + placed[1].str() + " 行第 " + placed[2].str() + " 列";
    const std::string rest = placed[3].str();
    std::smatch syntax;
    if (!std::regex_match(rest, syntax, kSyntax)) return where + "：" + reader_words_in_chinese(rest);
    static const std::pair<const char*, const char*> kParts[] = {
        {"value", "值"}, {"object key", "键"}, {"object separator", "键后的冒号"}, {"object", "对象"}, {"array", "数组"},
    };
    std::string part = syntax[1].str();
    for (const auto& [english, chinese] : kParts) {
        // Compared whole, so "object" does not catch "object key" and the order of kParts is free.
        // A part that is not listed stays in English.
        if (part == english) {
            part = chinese;
            break;
        }
    }
    return where + "读取" + part + "时出现语法错误：" + reader_words_in_chinese(syntax[2].str());
}

}  // namespace

std::string json_error_text(const std::exception& e) {
    // The reader's messages start with "[json.exception.parse_error.101] ".
    std::string what = e.what();
    // The patterns in reader_message_in_chinese() are anchored at the start, so a tag left in
    // place would keep them from matching.
    if (!what.empty() && what[0] == '[') {
        auto close = what.find("] ");
        if (close != std::string::npos) what.erase(0, close + 2);
    }
    return reader_message_in_chinese(what);
}

namespace {

// Converts one text in one pass. Each step() either moves m_pos forward or returns an error, so
// run() ends. m_in is only a view, so the text has to outlive the converter, and run() moves the
// output away, so an instance serves for one call.
class Json5Converter {
public:
    explicit Json5Converter(std::string_view in) : m_in(in) {}

    Result<std::string> run() {
        while (m_pos < m_in.size()) {
            if (auto failure = step()) return err(*failure);
        }
        return std::move(m_out);
    }

private:
    std::string_view m_in;
    size_t m_pos = 0;
    std::string m_out;

    // Past the end this gives '\0', which a zero byte in the text gives too.
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_in.size() ? m_in[m_pos + ahead] : '\0'; }

    // Skips white space and comments; returns an error for an open comment.
    std::optional<std::string> skip_blank(size_t& pos) const {
        // The position is the caller's: step() passes m_pos to consume the blanks, while
        // look-ahead passes a copy and leaves m_pos where it was.
        while (pos < m_in.size()) {
            char c = m_in[pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos;
            } else if (c == '/' && pos + 1 < m_in.size() && m_in[pos + 1] == '/') {
                while (pos < m_in.size() && m_in[pos] != '\n') ++pos;
            } else if (c == '/' && pos + 1 < m_in.size() && m_in[pos + 1] == '*') {
                auto end = m_in.find("*/", pos + 2);
                if (end == std::string_view::npos) return "unterminated comment";
                pos = end + 2;
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> step() {
        size_t before = m_pos;
        if (auto failure = skip_blank(m_pos)) return failure;
        if (m_pos != before) {
            m_out.push_back(' ');
            return std::nullopt;
        }
        // In range: run() tested m_pos, and no blank has moved it since.
        char c = peek();
        if (c == '"' || c == '\'') return string_token(c);
        if (c == ',') {
            size_t next = m_pos + 1;
            if (auto failure = skip_blank(next)) return failure;
            if (next < m_in.size() && (m_in[next] == '}' || m_in[next] == ']')) {
                m_pos = next;  // trailing comma
                return std::nullopt;
            }
        }
        // The cast is needed because std::isalpha() is undefined for negative values, which bytes
        // above 127 have where char is signed.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') return identifier();
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') return number();
        m_out.push_back(c);
        ++m_pos;
        return std::nullopt;
    }

    std::optional<std::string> string_token(char quote) {
        // Output strings have double quotes whatever the input used, so a double quote inside a
        // single-quoted string has to gain a backslash: 'say "hi"' becomes "say \"hi\"".
        m_out.push_back('"');
        ++m_pos;
        while (m_pos < m_in.size()) {
            char c = m_in[m_pos++];
            if (c == quote) {
                m_out.push_back('"');
                return std::nullopt;
            }
            if (c == '"') {
                m_out += "\\\"";
            } else if (c == '\\') {
                if (m_pos >= m_in.size()) break;
                char e = m_in[m_pos++];
                switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': case 'u':
                    m_out.push_back('\\');
                    m_out.push_back(e);
                    break;
                case '\'': m_out.push_back('\''); break;
                case 'v': m_out += "\\u000b"; break;
                case '0': m_out += "\\u0000"; break;
                case 'x':
                    if (m_pos + 2 > m_in.size()) return "invalid escape";
                    m_out += "\\u00";
                    m_out.append(m_in.substr(m_pos, 2));
                    m_pos += 2;
                    break;
                case '\r':
                    // A carriage return and line feed count as one line break, so the continuation
                    // takes both.
                    if (peek() == '\n') ++m_pos;
                    break;
                case '\n': break;  // line continuation
                // An escape without a meaning of its own stands for the character: \q becomes q.
                default: m_out.push_back(e);
                }
            } else if (c == '\n' || c == '\r') {
                return "line break inside a string";
            } else {
                m_out.push_back(c);
            }
        }
        return "unterminated string";
    }

    std::optional<std::string> identifier() {
        size_t start = m_pos;
        while (m_pos < m_in.size()) {
            char c = m_in[m_pos];
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
                ++m_pos;
            } else {
                break;
            }
        }
        std::string_view word = m_in.substr(start, m_pos - start);
        // Only the colon tells a key from a literal, so {true: 1} gets the key "true". The
        // look-ahead uses a copy, and the next step() still turns the blanks before the colon into
        // a space.
        size_t next = m_pos;
        if (auto failure = skip_blank(next)) return failure;
        bool is_key = next < m_in.size() && m_in[next] == ':';
        if (is_key) {
            m_out += '"';
            m_out.append(word);
            m_out += '"';
        } else {
            m_out.append(word);  // true, false, null; anything else fails in the reader
        }
        return std::nullopt;
    }

    std::optional<std::string> number() {
        size_t start = m_pos;
        // Letters and signs are taken along, so that "0x1F" and "1e+5" stay one token. A malformed
        // run such as "1-2" is passed on whole for the reader to refuse.
        while (m_pos < m_in.size()) {
            char c = m_in[m_pos];
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-') {
                ++m_pos;
            } else {
                break;
            }
        }
        std::string tok(m_in.substr(start, m_pos - start));
        std::string sign;
        if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) {
            // Strict JSON has no leading plus, so "+5" becomes "5". The sign is set aside, so the
            // tests below see the digits first.
            if (tok[0] == '-') sign = "-";
            tok.erase(0, 1);
        }
        if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
            try {
                // "-0x10" becomes "-16". A value beyond 64 bits makes stoull() throw and ends as
                // the error below.
                tok = std::to_string(std::stoull(tok.substr(2), nullptr, 16));
            } catch (...) {
                return "invalid hexadecimal number";
            }
        } else {
            // Strict JSON wants a digit on both sides of the point: ".5" becomes "0.5", "5."
            // becomes "5.0" and "5.e3" becomes "5.0e3".
            if (!tok.empty() && tok[0] == '.') tok.insert(0, "0");
            auto dot = tok.find('.');
            if (dot != std::string::npos && (dot + 1 == tok.size() || !std::isdigit(static_cast<unsigned char>(tok[dot + 1])))) {
                tok.insert(dot + 1, "0");
            }
        }
        m_out += sign + tok;
        return std::nullopt;
    }
};

}  // namespace

namespace {

// Past the white space and comments from `pos`, or the end of the text; an
// open block comment runs to the end.
size_t past_blank(std::string_view text, size_t pos) {
    // Unlike the converter's skip_blank(), this does not take vertical tabs and form feeds as
    // blanks.
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++pos;
        } else if (text.substr(pos, 2) == "//") {
            pos = std::min(text.find('\n', pos), text.size());
        } else if (text.substr(pos, 2) == "/*") {
            const size_t close = text.find("*/", pos + 2);
            pos = close == std::string_view::npos ? text.size() : close + 2;
        } else {
            break;
        }
    }
    return pos;
}

}  // namespace

std::string jsonc_as_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string out(text);
    // Overwrites byte for byte, so the length stays the same. Both line break characters are kept,
    // which keeps the line count right inside block comments.
    auto blank_out = [&out](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
    };
    size_t pos = 0;
    while (pos < out.size()) {
        const char c = out[pos];
        if (c == '"') {
            // Strings are stepped over whole, so that "//" inside one is not taken for a comment.
            // An escape counts as two bytes, which keeps \" from ending the string; on an open
            // string pos may pass the end, and the outer loop then stops.
            for (++pos; pos < out.size() && out[pos] != '"'; pos += out[pos] == '\\' ? 2 : 1) {
            }
            ++pos;
        } else if (out.compare(pos, 2, "//") == 0) {
            const size_t stop = std::min(out.find('\n', pos), out.size());
            blank_out(pos, stop);
            pos = stop;
        } else if (out.compare(pos, 2, "/*") == 0) {
            const size_t close = out.find("*/", pos + 2);
            if (close == std::string::npos) break;  // left for the reader to refuse
            blank_out(pos, close + 2);
            pos = close + 2;
        } else {
            if (c == ',') {
                // Comments behind the comma are not blanked yet, so past_blank() has to step over
                // them itself.
                const size_t next = past_blank(out, pos + 1);
                if (next < out.size() && (out[next] == '}' || out[next] == ']')) out[pos] = ' ';
            }
            ++pos;
        }
    }
    return out;
}

Result<std::string> json5_to_json(std::string_view text) { return Json5Converter(text).run(); }

Result<nlohmann::json> parse_json5(std::string_view text) {
    auto strict = json5_to_json(text);
    // The converter's own messages are returned as they are; only the reader's exceptions go
    // through json_error_text().
    if (!strict) return err(strict.error());
    try {
        return nlohmann::json::parse(*strict, json_depth_guard<nlohmann::json>());
    } catch (const nlohmann::json::exception& e) {
        return err(json_error_text(e));
    }
}

}  // namespace corvina::workspace
