/*
 * Finds secrets and machine-local paths in file names, file contents and JSON-with-comments
 * configurations, and can put placeholders in their place. Name rules run on the lowered name, on
 * the names it is a backup copy of, and on a reading with look-alike characters folded. Content
 * rules collect byte spans that don't overlap, so the order in which the finders run decides which
 * of them names a secret. For configurations, a walk over the scanned values asks the caller's
 * keep callback about each find and queues edits; these are applied from the end of the text
 * backwards, which keeps the remaining offsets valid.
 */
#include "util/secret_files.h"

#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"

#include <algorithm>
#include <span>
#include <string>

namespace corvina {

// Lowers ASCII letters only and copies other bytes as they are, so Chinese text survives. The
// exception is the Kelvin sign U+212A (E2 84 AA), whose lower case is a plain k. It shrinks from
// three bytes to one, so offsets in the result can't be used in the original text.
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
constexpr std::string_view kSecretStore = "密钥存储文件";
constexpr std::string_view kTerraform = "Terraform 变量或状态";
constexpr std::string_view kHistory = "命令历史";

// The comparison is exact, so a caller that wants case ignored must pass lowered text.
bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// These tests compare ASCII ranges and don't ask the locale; the bytes of a multi-byte character
// are in none of the classes.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ---------------------------------------------------------------- names

// White space a file name can start or end with unseen: ASCII, no-break and
// the Unicode spaces, zero-width space and the byte-order mark.
constexpr std::string_view kWideSpaces[] = {"\xC2\xA0",     "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
                                            "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                            "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                            "\xE3\x80\x80", "\xEF\xBB\xBF"};

// The name as the system that opens it reads it: without surrounding white
// space and without trailing dots (which Windows drops).
std::string trimmed_name(std::string n) {
    // Passes repeat until one changes nothing, because removing one kind of character can uncover
    // another: in "a.pem" followed by a dot and a no-break space, the space must go before the dot
    // is at the end. Leading dots stay, or ".env" would turn into "env" and miss its rule. A name
    // of nothing but dots and spaces becomes empty.
    for (bool changed = true; changed && !n.empty();) {
        changed = false;
        while (!n.empty() && (is_ascii_space(n.front()))) n.erase(0, 1), changed = true;
        while (!n.empty() && (is_ascii_space(n.back()) || n.back() == '.')) n.pop_back(), changed = true;
        for (auto space : kWideSpaces) {
            if (n.starts_with(space)) n.erase(0, space.size()), changed = true;
            if (n.ends_with(space)) n.erase(n.size() - space.size()), changed = true;
        }
    }
    return n;
}

// The name without one mark of an editor's or a backup's copy, or none.
std::optional<std::string> without_copy_mark(const std::string& n) {
    // The size tests make sure something is left once the mark is gone. One mark goes per call;
    // name_forms calls again for the next.
    if (n.size() > 2 && n.starts_with(".#")) return n.substr(2);
    if (n.size() > 2 && n.front() == '#' && n.back() == '#') return n.substr(1, n.size() - 2);
    if (n.size() > 1 && n.back() == '~') {
        // "name.~3~" (numbered backups), else "name~"
        size_t mark = n.rfind(".~");
        // Needs at least one digit between the tildes. For "a.pem.~3~" the mark is at 5 and the
        // size is 9, so 8 <= 8 holds and "a.pem" is left. This runs before the plain tilde rule,
        // which would leave "a.pem.~3".
        if (mark != std::string::npos && mark > 0 && mark + 3 <= n.size() - 1 &&
            std::all_of(n.begin() + static_cast<long>(mark) + 2, n.end() - 1, is_digit))
            return n.substr(0, mark);
        return n.substr(0, n.size() - 1);
    }
    for (std::string_view suffix : {".bak", ".backup", ".orig", ".old", ".save", ".sav", ".swp", ".swo", ".swn", ".tmp",
                                    ".temp", ".copy", ".prev", ".rej", ".dpkg-old", ".dpkg-dist", ".rpmsave", ".rpmnew"})
        if (n.size() > suffix.size() && n.ends_with(suffix)) return n.substr(0, n.size() - suffix.size());
    // "a copy.pem", "a - copy.pem", "a-copy.pem", "a (2).pem": the mark stands before the extension.
    size_t dot = n.rfind('.');
    // A dot at position 0 starts a dot file, not an extension, so ".env copy" is all stem and
    // gives ".env".
    std::string stem = dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
    std::string ext = n.substr(stem.size());
    for (std::string_view mark : {" - copy", " copy", "-copy", "_copy"})
        if (stem.size() > mark.size() && stem.ends_with(mark)) return stem.substr(0, stem.size() - mark.size()) + ext;
    if (stem.size() > 4 && stem.back() == ')') {
        size_t open = stem.rfind(" (");
        // For "a (2).pem" the stem is "a (2)" and `open` is 1; 1 + 3 < 5 leaves room for one
        // digit, and the result is "a.pem". A name like "a (old).pem" fails the digit test and
        // stays whole.
        if (open != std::string::npos && open > 0 && open + 3 < stem.size() &&
            std::all_of(stem.begin() + static_cast<long>(open) + 2, stem.end() - 1, is_digit))
            return stem.substr(0, open) + ext;
    }
    return std::nullopt;
}

// The lowered name and each copy it is a copy of ("a.env.bak~" -> "a.env.bak", "a.env").
std::vector<std::string> name_forms(std::string_view raw) {
    std::vector<std::string> forms{trimmed_name(lower_for_match(raw))};
    // Each step makes the name shorter, so the loop would end by itself; the limit of eight forms
    // bounds the work on a name with a long chain of suffixes. A step that leaves nothing after
    // trimming stops it too, so an empty text can come only from the raw name.
    while (forms.size() < 8) {
        auto next = without_copy_mark(forms.back());
        if (!next) break;
        std::string t = trimmed_name(*next);
        if (t.empty() || t == forms.back()) break;
        forms.push_back(std::move(t));
    }
    return forms;
}

// Runs of separators give no empty words. The clear() after the move puts the moved-from string
// back into a known empty state.
std::vector<std::string> split_words(std::string_view s, std::string_view separators) {
    std::vector<std::string> words;
    std::string word;
    for (char c : s) {
        if (separators.find(c) != std::string_view::npos) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Expects a name already lowered and trimmed, as name_forms gives it. The first rule that matches
// decides the reason, so the order of the tests is visible to the user when a name fits two of
// them.
std::optional<std::string> name_reason(const std::string& n) {
    if (n.empty()) return std::nullopt;
    if (n == ".env" || n.starts_with(".env.") || n.ends_with(".env")) return std::string(kEnvFile);
    if (one_of(n, {"credentials.json", "credentials.yaml", "credentials.yml", "application_default_credentials.json",
                   "credentials.tfrc.json", "auth.json", ".npmrc", ".yarnrc", ".yarnrc.yml", ".pypirc", ".netrc", "_netrc",
                   ".git-credentials", ".pgpass", ".my.cnf", ".mylogin.cnf", ".vault-token", ".s3cfg", ".boto", ".htpasswd",
                   ".dockercfg", "kubeconfig", ".terraformrc", "terraform.rc", "wp-config.php"}))
        return std::string(kCredentials);
    for (std::string_view ext : {".tfvars", ".tfvars.json", ".tfstate", ".tfstate.backup"})
        if (n.ends_with(ext)) return std::string(kTerraform);
    for (std::string_view ext : {".key", ".pem", ".p12", ".pfx", ".p8", ".pk8", ".jks", ".keystore", ".keytab", ".gpg", ".ppk",
                                 ".kdbx", ".ovpn", ".keychain", ".keychain-db"})
        if (n.ends_with(ext)) return std::string(kKeyFile);
    // Private SSH keys are named like id_rsa; the matching id_rsa.pub is the public half and may
    // travel.
    if ((n.starts_with("id_") && !n.ends_with(".pub")) || n == "identity") return std::string(kKeyFile);
    // The search for a dot starts at 1, so the leading dot of a hidden history file is allowed
    // while a dot further inside the name rules it out.
    if ((n.ends_with("_history") && n.find('.', 1) == std::string::npos) ||
        one_of(n, {".history", ".histfile", ".lesshst", ".viminfo", ".bash_history", ".zsh_history"}))
        return std::string(kHistory);
    size_t dot = n.rfind('.');
    // The word rule holds for data and settings formats only: "app-secrets.yaml" splits into app
    // and secrets and matches, while "secrets.py" is source code and doesn't. Whole words are
    // compared, so "secretary.json" is no match.
    if (dot != std::string::npos && dot > 0 &&
        one_of(n.substr(dot + 1), {"json", "yaml", "yml", "toml", "ini", "env", "properties", "conf", "cfg", "xml", "txt"})) {
        for (const auto& word : split_words(n.substr(0, dot), ".-_ "))
            if (word == "secret" || word == "secrets") return std::string(kSecretStore);
    }
    return std::nullopt;
}

// One UTF-8 character at `i` (advanced past it); a broken byte is itself.
char32_t next_code_point(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the top bits of the lead byte: 110 gives two bytes, 1110 three, 11110
    // four. A stray continuation byte gives 0 and is treated as broken.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Bit 31 marks a broken byte. Decoded characters have at most 21 bits, so the mark can't
    // collide with one, and append_utf8 can write the byte back unchanged. Moving on by a single
    // byte lets the next one start a character of its own.
    if (n == 0 || i + n > s.size()) return static_cast<char32_t>(s[i++] & 0xFF) | 0x80000000u;
    // The mask drops the length bits of the lead byte. For E2 84 AA, n is 3 and the mask 0x0F:
    // 0x2, then 0x2 << 6 | 0x04 = 0x84, then 0x84 << 6 | 0x2A = 0x212A.
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t >> 6) != 0x2) return static_cast<char32_t>(s[i++] & 0xFF) | 0x80000000u;
        cp = (cp << 6) | (t & 0x3F);
    }
    i += n;
    return cp;
}

// The counterpart of next_code_point. The test for a broken byte must come first, because such a
// value is larger than the limits below and would otherwise be written as four bytes.
void append_utf8(std::string& out, char32_t cp) {
    if (cp & 0x80000000u) out.push_back(static_cast<char>(cp & 0xFF));
    else if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
        out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// Characters that take no room: joiners, direction marks, soft hyphens,
// variation selectors, tags, combining marks.
bool is_invisible(char32_t cp) {
    return cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x115F || cp == 0x1160 || cp == 0x17B4 || cp == 0x17B5 ||
           (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 ||
           (cp >= 0xE0000 && cp <= 0xE0FFF) || (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0x300 && cp <= 0x36F);
}

// The ASCII character a letter, digit or mark is read as: compatibility
// forms (full-width, mathematical, circled) and the Cyrillic and Greek
// letters drawn like Latin ones; 0 when there is none.
char fold_code_point(char32_t cp) {
    // Full-width forms keep the order of ASCII: U+FF21 is 0x20 past the start, and 0x20 + 0x21 is
    // 0x41, 'A'. Capitals stay capitals here, so folded_for_match lowers its result at the end.
    if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<char>(cp - 0xFF01 + 0x21);
    if (cp >= 0x1D400 && cp <= 0x1D6A3) {
        // The block holds alphabets of 52 letters, capitals first. U+1D41A is 26 past the start,
        // and 26 % 26 gives 'a', so both cases end up in lower case.
        unsigned off = static_cast<unsigned>(cp - 0x1D400) % 52;
        return static_cast<char>('a' + (off % 26));
    }
    // Five sets of ten digits follow one another; U+1D7D9 is 11 past the start and gives '1'.
    if (cp >= 0x1D7CE && cp <= 0x1D7FF) return static_cast<char>('0' + static_cast<unsigned>(cp - 0x1D7CE) % 10);
    if (cp >= 0x24B6 && cp <= 0x24CF) return static_cast<char>('a' + (cp - 0x24B6));
    if (cp >= 0x24D0 && cp <= 0x24E9) return static_cast<char>('a' + (cp - 0x24D0));
    static const std::pair<char32_t, char> table[] = {
        // Cyrillic
        {0x0430, 'a'}, {0x0410, 'a'}, {0x0412, 'b'}, {0x0432, 'b'}, {0x0435, 'e'}, {0x0415, 'e'}, {0x0451, 'e'}, {0x0401, 'e'},
        {0x041A, 'k'}, {0x043A, 'k'}, {0x041C, 'm'}, {0x043C, 'm'}, {0x041D, 'h'}, {0x043D, 'h'}, {0x04BB, 'h'}, {0x04BA, 'h'},
        {0x043E, 'o'}, {0x041E, 'o'}, {0x0440, 'p'}, {0x0420, 'p'}, {0x0441, 'c'}, {0x0421, 'c'}, {0x0422, 't'}, {0x0442, 't'},
        {0x0443, 'y'}, {0x0423, 'y'}, {0x0445, 'x'}, {0x0425, 'x'}, {0x0455, 's'}, {0x0405, 's'}, {0x0456, 'i'}, {0x0406, 'i'},
        {0x0457, 'i'}, {0x0458, 'j'}, {0x0408, 'j'}, {0x0501, 'd'}, {0x051B, 'q'}, {0x051D, 'w'}, {0x04CF, 'l'}, {0x04C0, 'l'},
        {0x050C, 'g'}, {0x0475, 'v'}, {0x0474, 'v'},
        // Greek
        {0x03B1, 'a'}, {0x0391, 'a'}, {0x0392, 'b'}, {0x03B5, 'e'}, {0x0395, 'e'}, {0x0396, 'z'}, {0x0397, 'h'}, {0x03B9, 'i'},
        {0x0399, 'i'}, {0x03BA, 'k'}, {0x039A, 'k'}, {0x039C, 'm'}, {0x03BD, 'v'}, {0x039D, 'n'}, {0x03BF, 'o'}, {0x039F, 'o'},
        {0x03C1, 'p'}, {0x03A1, 'p'}, {0x03C4, 't'}, {0x03A4, 't'}, {0x03C5, 'u'}, {0x03A5, 'y'}, {0x03C7, 'x'}, {0x03A7, 'x'},
        // Latin look-alikes, dots and dashes
        {0x0131, 'i'}, {0x0269, 'i'}, {0x0261, 'g'}, {0x217C, 'l'}, {0x2170, 'i'}, {0x212A, 'k'}, {0x212E, 'e'},
        {0x2024, '.'}, {0x2027, '.'}, {0x00B7, '.'}, {0x2010, '-'}, {0x2011, '-'}, {0x2012, '-'}, {0x2013, '-'}, {0x2212, '-'},
        {0xFE58, '-'}, {0x2044, '/'}, {0x2215, '/'}, {0x29F8, '/'}, {0x02BC, '\''}, {0x2019, '\''},
    };
    for (const auto& [from, to] : table)
        if (from == cp) return to;
    return 0;
}

}  // namespace

// Reads a text as a person would see it: invisible characters go, look-alikes become ASCII, the
// rest is written back. ".e", a zero-width space and "nv" give ".env". Broken bytes skip both
// tables and are kept. Lowering comes last because folding can bring out new ASCII capitals.
std::string folded_for_match(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = next_code_point(s, i);
        if (!(cp & 0x80000000u) && is_invisible(cp)) continue;
        if (char c = (cp & 0x80000000u) ? 0 : fold_code_point(cp)) out.push_back(c);
        else append_utf8(out, cp);
    }
    return lower_for_match(out);
}

namespace {

constexpr std::string_view kLookAlike = "（名称含不可见或形近字符）";

// The rule on a name as written, else on the name read as a person reads it;
// a match of the second kind says so.
std::optional<std::string> forms_reason(std::string_view raw) {
    // The name as written goes first, so a plain ".env" gets the plain reason. The same name with
    // a Cyrillic letter for the e matches only in the second loop and gets the note about
    // look-alike characters.
    for (const auto& form : name_forms(raw))
        if (auto reason = name_reason(form)) return reason;
    std::string folded = folded_for_match(raw);
    // When folding did no more than lowering does, a second round would test the same names again.
    if (folded == lower_for_match(raw)) return std::nullopt;
    for (const auto& form : name_forms(folded))
        if (auto reason = name_reason(form)) return *reason + std::string(kLookAlike);
    return std::nullopt;
}

// Splits at both kinds of slash, so Windows paths work on any system, and drops empty parts and
// ".": "./a//b\c" gives a, b, c. A ".." stays as a part. Callers take the last part as the file
// name.
std::vector<std::string> path_parts(std::string_view rel_path) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        part.clear();
    };
    for (char c : rel_path) {
        if (c == '/' || c == '\\') flush();
        else part.push_back(c);
    }
    flush();
    return parts;
}

// ---------------------------------------------------------------- words of keys

// "apiKey", "API_KEY", "x-api-key" -> api, key
std::vector<std::string> key_words(std::string_view key) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(lower_for_match(word));
        word.clear();
    };
    // Bytes outside ASCII letters and digits end a word. In "APIKey" the K follows a capital and
    // comes before a small letter, so the words are api and key. In "v2Key" the step from digit to
    // capital splits, giving v2 and key. "PGPASSWORD" has no such step and stays one word, which
    // has_secret_words handles by its ending.
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (!is_alnum(c)) {
            flush();
            continue;
        }
        // a new word at a lower-to-upper step, or where "APIKey" turns to "Key"
        if (is_upper(c) && !word.empty() &&
            (is_lower(word.back()) || is_digit(word.back()) || (i + 1 < key.size() && is_lower(key[i + 1]) && is_upper(word.back()))))
            flush();
        word.push_back(c);
    }
    flush();
    return words;
}

// Takes the lowered words of key_words. A pair counts only when its words are neighbours in this
// order: api_key matches, key_api doesn't. The single list also holds the joined spellings such as
// apikey, which key_words can't split without a change of case.
bool has_secret_words(const std::vector<std::string>& w) {
    static const std::initializer_list<std::string_view> singles = {
        "token",       "secret",     "secrets",    "password",    "passwd",     "passphrase",  "credential", "credentials",
        "cookie",      "authorization", "apikey",  "privatekey",  "accesskey",  "secretkey",   "authtoken",  "accesstoken",
        "refreshtoken", "bearer",    "clientsecret", "sessionkey", "signingkey", "masterkey"};
    static const std::pair<std::string_view, std::string_view> pairs[] = {
        {"api", "key"},     {"private", "key"}, {"access", "key"}, {"secret", "key"},     {"client", "secret"},
        {"signing", "key"}, {"master", "key"},  {"session", "key"}, {"encryption", "key"}, {"app", "secret"}};
    for (size_t i = 0; i < w.size(); ++i) {
        if (one_of(w[i], singles)) return true;
        // Names glued to their tool's: PGPASSWORD, MYSQLPASSWORD.
        for (std::string_view tail : {"password", "passwd", "passphrase"})
            if (w[i].size() > tail.size() && w[i].ends_with(tail)) return true;
        for (const auto& [a, b] : pairs)
            if (i + 1 < w.size() && w[i] == a && w[i + 1] == b) return true;
    }
    return false;
}

// A last word that makes the name about a secret rather than the secret:
// where it is, what it is called, how big it may be.
bool names_about_a_secret(const std::vector<std::string>& w) {
    // The last word decides: token_file is about a file, while file_token is still a token. An
    // empty list gives false, so callers that care about a name without words test that
    // themselves.
    return !w.empty() &&
           one_of(w.back(), {"file", "files", "path", "paths", "url", "uri", "endpoint", "env", "var", "name", "names", "type",
                             "id",   "ids",   "count", "limit", "limits", "size", "length", "len", "budget", "tokens", "ttl",
                             "expiry", "expires", "expiration", "header", "prefix", "field", "location", "dir", "directory",
                             "mode", "source", "command", "cmd", "helper", "hint", "label", "description", "desc", "policy",
                             "version", "format", "kind", "enabled", "required", "provider", "max", "min", "threshold",
                             "window", "usage", "cost", "rate", "regex", "pattern", "store", "storage", "manager", "length"});
}

// The strict rule for configuration members. A bare "key" is no match here, since many settings
// use it for something harmless; is_secret_param_name is the wider rule for flags and query
// values. "apiKeyEnv" has api and key but ends in env, so it is left alone.
bool is_secret_member_name(std::string_view key) {
    auto w = key_words(key);
    return has_secret_words(w) && !names_about_a_secret(w);
}

// The last word decides, so "extraHeaders" and "http_headers" count as well.
bool is_headers_key(std::string_view key) {
    auto w = key_words(key);
    return !w.empty() && (w.back() == "headers" || w.back() == "header");
}

// Only a name of exactly one word counts; "envFile" has two and names a file.
bool is_env_key(std::string_view key) {
    auto w = key_words(key);
    return w.size() == 1 && (w[0] == "env" || w[0] == "environment");
}

// Headers whose values carry no secret: what a request asks for and says of itself.
bool is_harmless_header(std::string_view name) {
    std::string n = lower_for_match(name);
    return one_of(n, {"accept", "accept-language", "accept-encoding", "content-type", "content-language", "user-agent",
                      "cache-control", "pragma", "origin", "referer", "http-referer", "x-title", "x-request-id", "connection",
                      "anthropic-version", "anthropic-beta", "openai-beta", "openai-organization", "openai-project",
                      "x-client-name", "x-client-version"});
}

// A header name that carries a secret inside a text ("Authorization: …",
// "X-Api-Key: …"): the member rule, or a name of several words ending in
// key, auth, token or signature. A lone "key:" in prose is no header.
bool is_secret_header_name(std::string_view name) {
    // "X-Hub-Signature" has no secret word but three words ending in signature, so it counts.
    // "X-Token-Count" has the word token but ends in count, so the first test turns it down.
    auto w = key_words(name);
    if (has_secret_words(w)) return !names_about_a_secret(w);
    return w.size() >= 2 && one_of(w.back(), {"key", "auth", "token", "signature"});
}

// Auth schemes that stay in front of a replaced header value.
size_t scheme_length(std::string_view value) {
    // Returns where the credential starts, past the scheme word and its spaces: 7 for "Bearer
    // abc". Without a known scheme it is 0, so callers can cut the text there without a further
    // test. The word must be followed by a space, so a lone "Bearer" gives 0 and counts as the
    // value.
    size_t space = value.find(' ');
    if (space == std::string_view::npos || space == 0) return 0;
    std::string word = lower_for_match(value.substr(0, space));
    if (!one_of(word, {"bearer", "basic", "token", "bot", "digest", "negotiate", "apikey", "api-key", "sso-key", "key", "dpop"}))
        return 0;
    size_t start = space;
    while (start < value.size() && value[start] == ' ') ++start;
    return start;
}

// ---------------------------------------------------------------- placeholders

bool is_placeholder(std::string_view raw) {
    // True means there is nothing to report. White space around the value is ignored here only;
    // callers keep their own offsets. An empty value counts as a placeholder, which spares callers
    // a test of their own.
    size_t b = 0, e = raw.size();
    while (b < e && is_ascii_space(raw[b])) ++b;
    while (e > b && is_ascii_space(raw[e - 1])) --e;
    std::string_view v = raw.substr(b, e - b);
    if (v.empty() || v == kSecretPlaceholder || v == kLocalPathPlaceholder) return true;
    // The first closing brace must be the last character, so "{env:X}" passes but "{env:X}abc}" is
    // judged as a value with text of its own.
    if ((v.starts_with("{env:") || v.starts_with("{file:")) && v.back() == '}' && v.find('}') == v.size() - 1) return true;
    // "${...}" and "$(...)" are taken by their opening alone, whatever follows. A plain "$NAME"
    // must be letters, digits and underscores to the end. A dollar sign followed by something
    // else, as in "$ab!c", gives false at once and skips the tests below.
    if (v.front() == '$' && v.size() > 1) {
        if (v[1] == '{' || v[1] == '(') return true;
        return std::all_of(v.begin() + 1, v.end(), [](char c) { return is_alnum(c) || c == '_'; });
    }
    if (v.front() == '<' || (v.size() >= 2 && v.front() == '%' && v.back() == '%')) return true;
    // A mask ("****", "xxxx"), not a one-letter key.
    if (v.size() >= 3 && std::all_of(v.begin(), v.end(), [](char c) { return c == '*' || c == 'x' || c == 'X' || c == '.' || c == '-' || c == '#'; }))
        return true;
    std::string l = lower_for_match(v);
    // These are matched by their start, so "your-api-key-here" counts. The list below needs the
    // whole value: "password" is a placeholder, "password1" is not.
    if (l.starts_with("your") || l.starts_with("replace") || l.starts_with("process.env") || l.starts_with("os.environ") ||
        l.starts_with("env(") || l.starts_with("env."))
        return true;
    return one_of(l, {"changeme", "change-me", "change_me", "secret", "password", "token", "apikey", "api_key", "example",
                      "placeholder", "redacted", "none", "null", "todo", "tbd", "true", "false", "undefined"});
}

// ---------------------------------------------------------------- spans

// A secret part of a text: [begin, end) and what gave it away.
struct Span {
    enum class Kind {
        token,  // a token shape, key block or webhook: reported by its kind
        query,  // a URL query value: "<path>?<name>"
        named,  // a value named by a flag, variable, header, URL password: "<owner> <name>"
    };
    size_t begin = 0, end = 0;
    Kind kind = Kind::token;
    std::string name;
};

// The first finder to claim a place keeps it: with [4, 10) in the list, [8, 12) is refused, while
// [10, 12) only touches it and is added. Later steps count on this, since `replaced` copies the
// text between spans and needs them apart. Empty spans are refused too, so callers needn't check
// for an empty value.
void add_span(std::vector<Span>& out, Span span) {
    if (span.end <= span.begin) return;
    for (const auto& s : out)
        if (span.begin < s.end && s.begin < span.end) return;
    out.push_back(std::move(span));
}

// The shapes of well-known tokens: a prefix, then a run of characters of a
// kind, at least `min` long (exactly, with `exact`). A run must hold a digit
// unless the shape says otherwise: some issuers hand out letters only, and
// a prefix no word starts with does not need the digit to tell a token from
// prose.
enum class Chars { upper_digits, alnum, alnum_underscore, alnum_dash, alnum_dash_underscore, dotted, hex, base64 };

// One row of the token table. `min` counts the characters after the prefix, not the whole token:
// an "AKIA" key is 4 + 16 = 20 long. `reason` is the text the user sees and becomes the name of
// the span.
struct TokenShape {
    std::string_view prefix;
    Chars chars;
    size_t min;
    bool exact;
    std::string_view reason;
    bool needs_digit = true;
};

// token_spans tries the rows in this order, and a span once taken blocks later ones that overlap
// it. A row for a more specific prefix should therefore stand before a general one that could
// match the same text.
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
    {"glptt-", Chars::alnum_dash_underscore, 20, false, "GitLab 令牌"},
    {"gldt-", Chars::alnum_dash_underscore, 20, false, "GitLab 令牌"},
    {"glrt-", Chars::alnum_dash_underscore, 20, false, "GitLab 令牌"},
    {"xoxa-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxb-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxe-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxp-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxr-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xoxs-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"xapp-", Chars::alnum_dash_underscore, 10, false, "Slack 令牌"},
    {"sk-", Chars::alnum_dash_underscore, 20, false, "API 密钥"},
    {"sk_live_", Chars::alnum, 20, false, "Stripe 密钥"},
    {"rk_live_", Chars::alnum, 20, false, "Stripe 密钥"},
    {"sk_test_", Chars::alnum, 20, false, "Stripe 密钥"},
    {"rk_test_", Chars::alnum, 20, false, "Stripe 密钥"},
    {"whsec_", Chars::alnum, 24, false, "Stripe Webhook 密钥"},
    {"npm_", Chars::alnum, 36, false, "npm 令牌"},
    {"pypi-AgE", Chars::alnum_dash_underscore, 50, false, "PyPI 令牌"},
    {"AIza", Chars::alnum_dash_underscore, 35, false, "Google API 密钥"},
    {"GOCSPX-", Chars::alnum_dash_underscore, 24, false, "Google OAuth 客户端密钥", false},
    {"ya29.", Chars::dotted, 30, false, "Google OAuth 令牌"},
    {"hf_", Chars::alnum, 30, false, "Hugging Face 令牌", false},
    {"SG.", Chars::dotted, 60, false, "SendGrid 密钥"},
    {"dop_v1_", Chars::hex, 64, true, "DigitalOcean 令牌"},
    {"doo_v1_", Chars::hex, 64, true, "DigitalOcean 令牌"},
    {"dor_v1_", Chars::hex, 64, true, "DigitalOcean 令牌"},
    {"shpat_", Chars::hex, 32, true, "Shopify 令牌"},
    {"shpss_", Chars::hex, 32, true, "Shopify 令牌"},
    {"shpca_", Chars::hex, 32, true, "Shopify 令牌"},
    {"shppa_", Chars::hex, 32, true, "Shopify 令牌"},
    {"dp.pt.", Chars::alnum, 40, false, "Doppler 令牌"},
    {"dp.st.", Chars::alnum_dash_underscore, 40, false, "Doppler 令牌"},
    {"lin_api_", Chars::alnum, 40, false, "Linear 密钥"},
    {"ntn_", Chars::alnum, 40, false, "Notion 令牌"},
    {"PMAK-", Chars::alnum_dash, 50, false, "Postman 密钥"},
    {"hvs.", Chars::alnum_dash_underscore, 24, false, "Vault 令牌"},
    {"hvb.", Chars::alnum_dash_underscore, 24, false, "Vault 令牌"},
    {"dapi", Chars::hex, 32, true, "Databricks 令牌"},
    {"AGE-SECRET-KEY-1", Chars::upper_digits, 58, false, "age 私钥"},
    {"glsa_", Chars::alnum_underscore, 32, false, "Grafana 令牌"},
    {"NRAK-", Chars::upper_digits, 27, false, "New Relic 密钥"},
    {"sq0atp-", Chars::alnum_dash_underscore, 22, false, "Square 令牌"},
    {"sq0csp-", Chars::alnum_dash_underscore, 40, false, "Square 令牌"},
    {"sbp_", Chars::hex, 40, false, "Supabase 令牌"},
    {"sntrys_", Chars::base64, 40, false, "Sentry 令牌"},
    {"sntryu_", Chars::hex, 64, true, "Sentry 令牌"},
    {"pul-", Chars::hex, 40, true, "Pulumi 令牌"},
    {"tskey-", Chars::alnum_dash, 30, false, "Tailscale 密钥"},
    {"gsk_", Chars::alnum, 40, false, "Groq 密钥"},
    {"r8_", Chars::alnum, 30, false, "Replicate 令牌"},
    {"pplx-", Chars::alnum, 40, false, "Perplexity 密钥"},
    {"xai-", Chars::alnum, 50, false, "xAI 密钥"},
    {"SK", Chars::hex, 32, true, "Twilio 密钥"},
    {"key-", Chars::hex, 32, true, "Mailgun 密钥"},
    {"AccountKey=", Chars::base64, 40, false, "Azure 存储密钥"},
};

bool of_kind(char c, Chars chars) {
    switch (chars) {
        case Chars::upper_digits: return is_upper(c) || is_digit(c);
        case Chars::alnum: return is_alnum(c);
        case Chars::alnum_underscore: return is_alnum(c) || c == '_';
        case Chars::alnum_dash: return is_alnum(c) || c == '-';
        case Chars::alnum_dash_underscore: return is_alnum(c) || c == '_' || c == '-';
        case Chars::dotted: return is_alnum(c) || c == '_' || c == '-' || c == '.';
        // Hex digits are accepted in lower case only, so a capital letter ends the run.
        case Chars::hex: return is_digit(c) || (c >= 'a' && c <= 'f');
        // Takes the URL variant with '-' and '_' along with the standard signs, and '=' for the
        // padding.
        case Chars::base64: return is_alnum(c) || c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
    }
    return false;
}

// Keeps a prefix inside a longer word from counting: the "sk-" of "task-" follows an a. At the
// start of the text nothing stands before it.
bool glued_before(std::string_view text, size_t at) {
    return at > 0 && (is_alnum(text[at - 1]) || text[at - 1] == '_' || text[at - 1] == '-');
}

// The end of a token of `shape` at `at` (where its prefix was found), or 0:
// not glued to a word before it, a run long enough after it, holding a letter
// and (where the shape needs one) a digit.
size_t token_end(std::string_view text, size_t at, const TokenShape& shape) {
    if (glued_before(text, at)) return 0;
    size_t i = at + shape.prefix.size();
    size_t end = i;
    bool digit = false, letter = false;
    // The run takes every character that fits, so the `exact` test below looks at the full length:
    // 17 fitting characters after "AKIA" are no AWS key, even though the first 16 would fit.
    while (end < text.size() && of_kind(text[end], shape.chars)) {
        digit |= is_digit(text[end]);
        // Dashes and underscores count neither as letter nor as digit, so a ruler such as "sk-"
        // followed by 20 dashes isn't taken for a token.
        letter |= !is_digit(text[end]) && is_alnum(text[end]);
        ++end;
    }
    size_t run = end - i;
    // 0 can stand for "no token" because the prefixes aren't empty, so a real end is larger than
    // 0.
    if (shape.exact ? run != shape.min : run < shape.min) return 0;
    // Shapes of capitals and digits need no letter; the others do. The digit is waived where the
    // row says so.
    if (!(letter || shape.chars == Chars::upper_digits) || (shape.needs_digit && !digit)) return 0;
    return end;
}

// Counts the characters of one kind from `at`. A start at the end of the text gives 0, so callers
// may ask past a separator that is the last character.
size_t run_of(std::string_view text, size_t at, Chars chars) {
    size_t end = at;
    while (end < text.size() && of_kind(text[end], chars)) ++end;
    return end - at;
}

void private_key_spans(std::string_view text, std::vector<Span>& out) {
    for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) {
        // 11 is the length of "-----BEGIN " with its space. The search for the closing dashes
        // starts behind it, or it would find the opening ones.
        size_t close = text.find("-----", at + 11);
        // The closing dashes must come within 80 bytes of the opening; further away they belong to
        // something else.
        if (close == std::string_view::npos || close - at > 80) continue;
        if (text.substr(at, close - at).find("PRIVATE KEY") == std::string_view::npos) continue;
        // The END line is looked for without comparing its label. When it is missing, or its own
        // dashes are, the span runs to the end of the text, so a key that was cut off is covered
        // whole.
        size_t end = text.find("-----END ", close + 5);
        if (end != std::string_view::npos) {
            size_t end_close = text.find("-----", end + 9);
            end = end_close == std::string_view::npos ? text.size() : end_close + 5;
        } else {
            end = text.size();
        }
        add_span(out, {at, end, Span::Kind::token, "私钥"});
    }
}

void token_spans(std::string_view text, std::vector<Span>& out) {
    for (const auto& shape : kTokenShapes)
        for (size_t at = text.find(shape.prefix); at != std::string_view::npos; at = text.find(shape.prefix, at + 1))
            if (size_t end = token_end(text, at, shape)) add_span(out, {at, end, Span::Kind::token, std::string(shape.reason)});
    // JWTs: three base64url parts, the first two JSON objects ("eyJ").
    for (size_t at = text.find("eyJ"); at != std::string_view::npos; at = text.find("eyJ", at + 1)) {
        if (glued_before(text, at)) continue;
        // The run starts at the "eyJ" itself, so the ten characters include it. A dot isn't in
        // this class, which makes each run stop at the end of its part.
        size_t a = run_of(text, at, Chars::alnum_dash_underscore);
        if (a < 10 || at + a >= text.size() || text[at + a] != '.') continue;
        size_t p2 = at + a + 1;
        size_t b = run_of(text, p2, Chars::alnum_dash_underscore);
        // The second part must start with "eyJ" as well and be followed by a dot. This turns down
        // dotted names and file names that happen to begin like a token.
        if (b < 10 || !text.substr(p2).starts_with("eyJ") || p2 + b >= text.size() || text[p2 + b] != '.') continue;
        size_t p3 = p2 + b + 1;
        size_t c = run_of(text, p3, Chars::alnum_dash_underscore);
        if (c < 10) continue;
        add_span(out, {at, p3 + c, Span::Kind::token, "JWT 令牌"});
    }
    // Telegram bot tokens: <8-10 digits>:<35 characters>.
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        // Walks back from the colon over the digits. The character before them is then no digit,
        // so glued_before only has to rule out a letter, a dash or an underscore there.
        size_t start = colon;
        while (start > 0 && is_digit(text[start - 1])) --start;
        size_t digits = colon - start;
        if (digits < 8 || digits > 10 || glued_before(text, start)) continue;
        size_t run = run_of(text, colon + 1, Chars::alnum_dash_underscore);
        // The run must be exactly 35: the run is taken whole, so a longer one is something else.
        if (run == 35) add_span(out, {start, colon + 1 + run, Span::Kind::token, "Telegram 机器人令牌"});
    }
    // Chat webhooks: the address itself is the key.
    for (std::string_view prefix : {"hooks.slack.com/services/", "hooks.slack.com/workflows/", "hooks.slack.com/triggers/",
                                    "discord.com/api/webhooks/", "discordapp.com/api/webhooks/", ".webhook.office.com/webhookb2/"})
        for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
            // The span starts behind the prefix, so the host stays readable and only the part that
            // works as the key is replaced. At least 20 characters must follow, which leaves out a
            // short path.
            size_t start = at + prefix.size();
            size_t end = start;
            while (end < text.size() && (is_alnum(text[end]) || text[end] == '/' || text[end] == '_' || text[end] == '-' || text[end] == '@'))
                ++end;
            if (end - start >= 20) add_span(out, {start, end, Span::Kind::token, "Webhook 地址"});
        }
}

// A URL in running text or in a string ends at white space, a quote, a backtick, an angle bracket
// or a backslash. The backslash matters for JSON inside a string, where the closing quote is
// written as \".
bool ends_url(char c) {
    return is_ascii_space(c) || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '\\';
}

bool is_secret_query_name(std::string_view name) { return is_secret_param_name(name); }

// In each URL: the password of its user part, secret query values.
void url_spans(std::string_view text, std::vector<Span>& out) {
    for (size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
        size_t scheme = sep;
        // Walks back over the scheme, such as "postgres". When nothing stands before "://" it is
        // no URL and is skipped.
        while (scheme > 0 && (is_alnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '.' || text[scheme - 1] == '-'))
            --scheme;
        if (scheme == sep) continue;
        size_t end = sep + 3;
        while (end < text.size() && !ends_url(text[end])) ++end;
        std::string_view url = text.substr(sep + 3, end - sep - 3);
        // The authority ends at the first slash, question mark or hash, so an @ in the path or the
        // query isn't taken for the end of a password. url.size() covers a URL that has none of
        // them.
        size_t auth_end = std::min({url.find('/'), url.find('?'), url.find('#'), url.size()});
        std::string_view authority = url.substr(0, auth_end);
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            size_t colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos && !is_placeholder(authority.substr(colon + 1, at - colon - 1)))
                add_span(out, {sep + 3 + colon + 1, sep + 3 + at, Span::Kind::named, "密码"});
        }
        size_t q = url.find('?');
        if (q == std::string_view::npos) continue;
        // find gives npos when there is no fragment, and min turns that into the end of the URL.
        size_t qend = std::min(url.find('#', q), url.size());
        // Goes through the parameters one by one. In "?key=abc&page=2" the name key is secret and
        // "abc" becomes a span, while page is passed over. The span is reported as a query value,
        // with the parameter's name.
        for (size_t p = q + 1; p < qend;) {
            size_t amp = std::min(url.find('&', p), qend);
            std::string_view param = url.substr(p, amp - p);
            size_t eq = param.find('=');
            if (eq != std::string_view::npos && eq > 0 && is_secret_query_name(param.substr(0, eq)) && !is_placeholder(param.substr(eq + 1)))
                add_span(out, {sep + 3 + p + eq + 1, sep + 3 + amp, Span::Kind::query, std::string(param.substr(0, eq))});
            // `amp` is never before `p`, so the loop moves on at each turn, even for an empty
            // parameter.
            p = amp + 1;
        }
    }
}

bool name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

bool is_secret_assignment_name(std::string_view name);

// Where a name may begin: at the start of the text, after white space, or after a shell separator,
// a quote, an opening bracket or a comma. '?', '&' inside a word and '/' differ here: '&' is a
// separator, the other two are not.
bool word_boundary(std::string_view text, size_t at) {
    if (at == 0) return true;
    char c = text[at - 1];
    return is_ascii_space(c) || one_of(std::string_view(&c, 1), {";", "&", "|", "(", "`", "'", "\"", ",", "{", "["});
}

// The value starting at `at`: inside quotes when quoted, else up to white
// space or a shell separator. [begin, end) of its text.
std::pair<size_t, size_t> value_at(std::string_view text, size_t at) {
    // The returned range leaves the quotes out. A backslash skips the next character in double
    // quotes only; in single quotes it stands for itself, as in a shell. `close` can step past the
    // end after a final backslash, or reach it when the quote is left open, and min brings it
    // back.
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        char q = text[at];
        size_t close = at + 1;
        while (close < text.size() && text[close] != q) {
            if (text[close] == '\\' && q == '"') ++close;
            ++close;
        }
        return {at + 1, std::min(close, text.size())};
    }
    // Braces opened in the value ({env:X}, ${X}) close in it too.
    size_t end = at;
    // `depth` keeps a separator inside braces from ending the value: "${A,B};x" gives "${A,B}". A
    // closing brace at depth 0 belongs to what surrounds the value and ends it. White space ends
    // it at any depth.
    int depth = 0;
    while (end < text.size() && !is_ascii_space(text[end])) {
        char c = text[end];
        if (c == '{') ++depth;
        else if (c == '}' && depth > 0) --depth;
        else if (depth == 0 && one_of(std::string_view(&text[end], 1), {";", "&", "|", ")", "'", "\"", "`", ",", "}"})) break;
        ++end;
    }
    return {at, end};
}

// "Authorization: Bearer x", "X-Api-Key: x" (also inside quotes in a shell
// command): one word after a scheme word. Only names that read as HTTP
// headers count, so "password: pick a long one" in prose is none.
void header_spans(std::string_view text, std::vector<Span>& out) {
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        if (text.substr(colon + 1).starts_with("//")) continue;  // a URL
        // Finds the name by walking back from the colon, over spaces first. It must begin at a
        // word boundary, so the tail of a longer word isn't taken for a header name.
        size_t name_end = colon;
        while (name_end > 0 && text[name_end - 1] == ' ') --name_end;
        size_t start = name_end;
        while (start > 0 && (is_alnum(text[start - 1]) || text[start - 1] == '-' || text[start - 1] == '_')) --start;
        if (start == name_end || !word_boundary(text, start)) continue;
        std::string_view name = text.substr(start, name_end - start);
        std::string lowered = lower_for_match(name);
        // Besides Authorization and Cookie, a name needs a dash to read as a header. "token: abc"
        // is therefore left to the assignment and prose rules.
        bool header = lowered == "authorization" || lowered == "cookie" || name.find('-') != std::string_view::npos;
        if (!header || !is_secret_header_name(name)) continue;
        // A quote right before the name means the header is a shell argument and ends at the same
        // quote: in -H "X-Api-Key: abc" the value stops there, and what follows on the line isn't
        // looked at. Without a quote it ends with the line.
        char quote = start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'') ? text[start - 1] : 0;
        size_t begin = colon + 1;
        while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
        size_t stop = quote ? text.find(quote, begin) : text.find('\n', begin);
        if (stop == std::string_view::npos) stop = text.size();
        // Skips "Bearer " and its like, so the span holds the credential alone and the scheme word
        // stays in a redacted text.
        begin += scheme_length(text.substr(begin, stop - begin));
        size_t end = begin;
        while (end < stop && !is_ascii_space(text[end])) ++end;
        // White space after the value is allowed up to `stop`, which also lets the carriage return
        // of a Windows line ending pass.
        size_t rest = end;
        while (rest < stop && is_ascii_space(text[rest])) ++rest;
        if (rest != stop || end == begin) continue;  // more than one word: prose
        if (!is_placeholder(text.substr(begin, end - begin))) add_span(out, {begin, end, Span::Kind::named, std::string(name)});
    }
}

// "name": "value" inside a text (JSON written in a string or a file).
void quoted_member_spans(std::string_view text, std::vector<Span>& out) {
    for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        // Walks back from the colon to the quote that closes the name; a colon without one is no
        // member.
        size_t k = colon;
        while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
        if (k == 0 || (text[k - 1] != '"' && text[k - 1] != '\'')) continue;
        char q = text[k - 1];
        // Looks for the opening quote of the same kind. The limit of 66 steps allows names of up
        // to 65 characters and keeps the search short in a long text without quotes.
        size_t open = k - 1;
        while (open > 0 && k - open < 66 && text[open - 1] != q) --open;
        if (open == 0 || text[open - 1] != q) continue;
        std::string_view name = text.substr(open, k - 1 - open);
        if (name.empty() || name.find('\n') != std::string_view::npos || !is_secret_member_name(name)) continue;
        size_t v = colon + 1;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
        if (v < text.size() && (is_digit(text[v]) || text[v] == '-' || text[v] == '+')) {
            // A number is a value too: "pin": 987654321987.
            size_t end = v + 1;
            while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E')) ++end;
            // Needs at least three characters, so small numbers such as 0 or 10 are left alone.
            // is_placeholder isn't asked, as its forms aren't numbers.
            if (end - v >= 3) add_span(out, {v, end, Span::Kind::named, std::string(name)});
            continue;
        }
        if (v >= text.size() || (text[v] != '"' && text[v] != '\'')) continue;
        // `v` is at the opening quote, so value_at returns the text between the quotes. The quotes
        // stay in place when the value is replaced.
        auto [begin, end] = value_at(text, v);
        if (end - begin >= 3 && !is_placeholder(text.substr(begin, end - begin)))
            add_span(out, {begin, end, Span::Kind::named, std::string(name)});
    }
}

// NAME=value and --flag=value with a secret name, and (in a command)
// --flag value and curl's -u user:password.
void assignment_spans(std::string_view text, std::vector<Span>& out, bool command = true) {
    for (size_t i = 0; i < text.size(); ++i) {
        // A name may start with a letter, digit, underscore or dash, and only at a boundary, so
        // the middle of a word is not tried again as a name of its own.
        if (!word_boundary(text, i) || !(is_alnum(text[i]) || text[i] == '_' || text[i] == '-')) continue;
        size_t name_begin = i;
        // Counts up to two dashes. They aren't part of the name that is judged, but they show that
        // it is a flag, which the form with a space needs.
        size_t dashes = 0;
        while (name_begin < text.size() && text[name_begin] == '-' && dashes < 2) ++name_begin, ++dashes;
        size_t name_end = name_begin;
        while (name_end < text.size() && name_char(text[name_end])) ++name_end;
        std::string_view name = text.substr(name_begin, name_end - name_begin);
        // In a command the wide rule applies, where a bare --key or pass= is a secret. In a file's
        // text the narrower one does, since settings files use such names for other things.
        if (name.empty() || !(command ? is_secret_param_name(name) : is_secret_assignment_name(name))) {
            // Moves to the last character of the name; the loop's own step then leaves it. max
            // keeps the index from going back when the name is empty.
            i = std::max(i, name_end > 0 ? name_end - 1 : 0);
            continue;
        }
        // The label keeps the dashes, so the user reads "--token" as it was written.
        std::string label(text.substr(i, name_end - i));
        if (name_end < text.size() && text[name_end] == '=') {
            // "TOKEN=abc123 run" has its '=' at 5, so the value is [6, 12). A quoted value is read
            // without its quotes.
            auto [begin, end] = value_at(text, name_end + 1);
            if (!is_placeholder(text.substr(begin, end - begin))) add_span(out, {begin, end, Span::Kind::named, label});
        } else if (command && dashes > 0 && name_end < text.size() && (text[name_end] == ' ' || text[name_end] == '\t')) {
            size_t v = name_end;
            while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
            // A next word that begins with a dash is another flag, so this one has no value.
            if (v < text.size() && text[v] != '-') {
                auto [begin, end] = value_at(text, v);
                if (!is_placeholder(text.substr(begin, end - begin))) add_span(out, {begin, end, Span::Kind::named, label});
            }
        }
        // Goes on behind the name, not behind the value, so an assignment inside a quoted value is
        // still visited. When the value was taken whole, add_span refuses the inner one.
        i = name_end > 0 ? name_end - 1 : i;
    }
    if (!command) return;
    // The flags are searched with their space, which the label drops again. Only the part behind
    // the first colon is marked: "-u me:pw1" keeps "me:". A user without a colon gives no password
    // and is skipped.
    for (std::string_view flag : {"-u ", "--user "})
        for (size_t at = text.find(flag); at != std::string_view::npos; at = text.find(flag, at + 1)) {
            if (!word_boundary(text, at)) continue;
            size_t v = at + flag.size();
            while (v < text.size() && text[v] == ' ') ++v;
            auto [begin, end] = value_at(text, v);
            size_t colon = text.substr(begin, end - begin).find(':');
            if (colon != std::string_view::npos && !is_placeholder(text.substr(begin + colon + 1, end - begin - colon - 1)))
                add_span(out, {begin + colon + 1, end, Span::Kind::named, std::string(flag.substr(0, flag.size() - 1))});
        }
}

// `word` must be given in lower case, since only the text is lowered. Bytes beyond ASCII are
// compared as they are, which is how the Chinese words are found.
bool ascii_ci_at(std::string_view text, size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char a = text[at + k];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != word[k]) return false;
    }
    return true;
}

// The password forms of the common tools, wherever a command is written (an
// argument list, a shell line, a template, a script): mysql's and its kin's
// -p<value> and -p <value>, sshpass -p, --password[=]<value>, and
// -u / --user user:<value>. Only the value is marked, so the command keeps
// its shape.
void password_form_spans(std::string_view text, std::vector<Span>& out) {
    auto separator = [](char c) { return c == ';' || c == '&' || c == '|' || c == '\n' || c == '(' || c == ')' || c == '`'; };
    // Quotes count as blanks here, so the words of a JSON argument list are seen like those of a
    // shell line.
    auto blank = [](char c) { return is_ascii_space(c) || c == '"' || c == '\''; };
    // Marks the value that starts at `at` or after blanks. A dash or a separator there means the
    // flag was given without a value, as in "mysql -p -u root", and nothing is marked.
    auto mark = [&](size_t at, std::string name) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size() || text[at] == '-' || separator(text[at])) return;
        auto [begin, end] = value_at(text, at);
        if (end > begin && !is_placeholder(text.substr(begin, end - begin))) add_span(out, {begin, end, Span::Kind::named, std::move(name)});
    };
    // These remember which tool the current command runs and are cleared at a separator. In "mysql
    // -pabc; mkdir -p x" the first -p gives "abc"; the semicolon clears the state, so the one of
    // mkdir is ignored.
    bool mysql = false, sshpass = false;
    for (size_t i = 0; i < text.size();) {
        if (separator(text[i])) {
            mysql = sshpass = false;
            ++i;
            continue;
        }
        if (blank(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !blank(text[i]) && !separator(text[i])) ++i;
        std::string_view word = text.substr(start, i - start);
        // The tool is known by its file name, so "/usr/bin/mysql" works like "mysql". Lowering and
        // dropping ".exe" does the same for Windows spellings.
        std::string_view base = word.substr(word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1);
        std::string tool = lower_for_match(base);
        if (tool.ends_with(".exe")) tool.resize(tool.size() - 4);
        if (one_of(tool, {"mysql", "mysqldump", "mysqladmin", "mysqlimport", "mysqlcheck", "mysqlshow", "mysqlsh", "mysqlpump",
                          "mariadb", "mariadb-dump", "mariadb-admin", "mariadb-import", "mariadb-check"}))
            mysql = true;
        if (tool == "sshpass") sshpass = true;
        if ((mysql || sshpass) && word.starts_with("-p")) {
            std::string name = sshpass ? "sshpass -p" : "mysql -p";
            // A quote ends a word, so -p"a b" comes here as a bare -p, and mark reads the quoted
            // value from `i`.
            if (word.size() == 2) mark(i, name);
            else mark(start + 2, name);
            if (word.size() > 2 && start + 2 < text.size() && (text[start + 2] == '"' || text[start + 2] == '\'')) {
                auto [b, e] = value_at(text, start + 2);
                i = std::max(i, std::min(text.size(), e + 1));
            }
            continue;
        }
        // The '=' test keeps longer flags such as --password-file out: they begin alike but mean
        // something else. With '=' the value starts right behind it; without, it is the next word.
        for (std::string_view flag : {"--password", "--passwd", "--pass"}) {
            if (word == flag) mark(i, std::string(flag));
            else if (word.starts_with(flag) && word.size() > flag.size() && word[flag.size()] == '=') mark(start + flag.size() + 1, std::string(flag));
        }
        // curl and its kin: -u user:password, -uuser:password, --user[=]user:password
        size_t user_at = std::string_view::npos;
        std::string flag;
        if (word == "-u" || word == "--user") {
            size_t v = i;
            while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
            // `i` itself isn't moved, so the value is read again as an ordinary word in the next
            // round.
            user_at = v, flag = std::string(word);
        } else if (word.starts_with("--user=")) {
            user_at = start + 7, flag = "--user";
        } else if (word.starts_with("-u") && word.size() > 2 && word.find(':') != std::string_view::npos && !mysql) {
            user_at = start + 2, flag = "-u";
        }
        // A dash means that another flag follows. The range check covers a flag that is the last
        // word of the text.
        if (user_at != std::string_view::npos && user_at < text.size() && text[user_at] != '-') {
            auto [begin, end] = value_at(text, user_at);
            size_t colon = text.substr(begin, end - begin).find(':');
            if (colon != std::string_view::npos && begin + colon + 1 < end &&
                !is_placeholder(text.substr(begin + colon + 1, end - begin - colon - 1)))
                add_span(out, {begin + colon + 1, end, Span::Kind::named, flag});
        }
    }
}

// A sentence that gives a password, passphrase or token away: "The staging
// database password is hunter2", "VPN password: `s3cr3t`", "数据库密码是 abc123",
// "口令为：xyz". In English the value must read as one (a digit or a sign in
// it, or quoted) so that "the password is stored in the vault" stays; after a
// Chinese phrase any Latin word of three characters or more is one.
void prose_password_spans(std::string_view text, std::vector<Span>& out) {
    struct Word {
        std::string_view word;
        bool chinese;
    };
    static const Word words[] = {{"password", false}, {"passwd", false}, {"passphrase", false}, {"passcode", false},
                                 {"token", false},    {"secret", false}, {"api key", false},    {"密码", true},
                                 {"口令", true},      {"令牌", true},    {"密钥", true}};
    for (const auto& w : words) {
        // Offsets are in the original text because ascii_ci_at ignores case without making a
        // lowered copy.
        for (size_t at = 0; at < text.size(); ++at) {
            if (!ascii_ci_at(text, at, w.word)) continue;
            size_t i = at + w.word.size();
            if (!w.chinese) {
                // The word must stand alone, a plural s allowed: "token" in "tokenizer" is
                // followed by a letter and is skipped. Chinese has no spaces between words, so the
                // test is left out there.
                if (at > 0 && is_alnum(text[at - 1])) continue;
                if (i < text.size() && text[i] == 's') ++i;
                if (i < text.size() && is_alnum(text[i])) continue;
            }
            // The link word, within the same clause.
            size_t limit = std::min(text.size(), i + (w.chinese ? 16 : 48));
            // The distance to the link word is counted in bytes: 48 for English, and 16 for
            // Chinese, which is about five characters.
            size_t v = std::string_view::npos;
            static const std::string_view english[] = {" is ", " was ", ": ", " = ", " -> ", "：", " is: "};
            static const std::string_view chinese[] = {"是", "为", "：", ":", "="};
            for (size_t j = i; j < limit && v == std::string_view::npos; ++j) {
                // A new line or a full stop with a space ends the clause, so "is" in the next
                // sentence isn't joined to this word. A dot without a space, as in a host name,
                // lets the search go on.
                if (text[j] == '\n' || (text[j] == '.' && j + 1 < text.size() && text[j + 1] == ' ')) break;
                for (std::string_view link : w.chinese ? std::span<const std::string_view>(chinese) : std::span<const std::string_view>(english))
                    if (text.substr(j).starts_with(link)) {
                        // In "The staging database password is hunter2" the word ends at 29, " is
                        // " starts there and the value begins at 33.
                        v = j + link.size();
                        break;
                    }
            }
            if (v == std::string_view::npos) continue;
            // More link words and quotes: "为：", “…”, 「…」, `…`.
            bool quoted = false;
            for (bool more = true; more && v < text.size();) {
                more = false;
                for (std::string_view skip : {" ", "\t", "：", ":", "\"", "'", "`", "“", "‘", "「", "『"}) {
                    if (text.substr(v).starts_with(skip)) {
                        // Notes whether an opening quote was among the skipped signs. The entries
                        // longer than one byte are quotes, apart from the full-width colon, so
                        // size alone separates most of them.
                        quoted |= skip.size() > 1 ? skip != "：" : (skip == "\"" || skip == "'" || skip == "`");
                        v += skip.size();
                        more = true;
                    }
                }
            }
            size_t end = v;
            // The value is a run of ASCII, so Chinese text right behind it ends it without a
            // space.
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 && !is_ascii_space(text[end]) &&
                   !one_of(std::string_view(&text[end], 1), {"\"", "'", "`", ",", ";", ")", "]", "}", "<"}))
                ++end;
            while (end > v && one_of(std::string_view(&text[end - 1], 1), {".", "!", "?", ":"})) --end;
            std::string_view value = text.substr(v, end - v);
            // Very short values and placeholders are left out after the closing punctuation has
            // been cut, so "hunter2." is judged as "hunter2".
            if (value.size() < 3 || is_placeholder(value)) continue;
            // Without quotes an English value needs a digit or a sign: "stored" in "the password
            // is stored in the vault" is letters only and is skipped. An apostrophe is no such
            // sign.
            if (!w.chinese && !quoted &&
                std::none_of(value.begin(), value.end(), [](char c) { return is_digit(c) || (!is_alnum(c) && c != '\''); }))
                continue;
            add_span(out, {v, end, Span::Kind::named, std::string(w.chinese ? "密码" : w.word)});
        }
    }
}

// Every secret part of one string of a configuration, in text order; a
// command's words (`command`) also as "--flag value".
std::vector<Span> string_spans(std::string_view s, bool command) {
    // The order is a ranking, because add_span lets the first claim win. Whole key blocks come
    // first, then URL parts, then token shapes, and the looser rules about names and prose get
    // what is left.
    std::vector<Span> out;
    private_key_spans(s, out);
    url_spans(s, out);
    token_spans(s, out);
    header_spans(s, out);
    quoted_member_spans(s, out);
    assignment_spans(s, out, command);
    password_form_spans(s, out);
    prose_password_spans(s, out);
    // The finders add spans in their own order, while `replaced` needs them by position.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return out;
}

// Needs spans sorted by position and free of overlaps, as string_spans gives them; otherwise
// span.begin - at would go below zero and wrap. The text between spans is copied, and so is the
// rest after the last one.
std::string replaced(std::string_view s, const std::vector<Span>& spans) {
    std::string out;
    size_t at = 0;
    for (const auto& span : spans) {
        out.append(s.substr(at, span.begin - at));
        out.append(kSecretPlaceholder);
        at = span.end;
    }
    out.append(s.substr(at));
    return out;
}

// ---------------------------------------------------------------- file content

// A variable that holds a secret in a file: a secret word, or several
// words ending in key, pass… (API_KEY, DB_PASS); a bare "key=" or "pass=" of
// a settings file is none.
bool is_secret_assignment_name(std::string_view name) {
    auto w = key_words(name);
    if (w.empty() || names_about_a_secret(w)) return false;
    return has_secret_words(w) || (w.size() >= 2 && one_of(w.back(), {"key", "pass", "pwd", "pw", "pat", "sig", "signature", "auth"}));
}

// Assignments on a line of their own: API_KEY=… (export too), password: …,
// password = "…"; the value one word or quoted, not a placeholder.
std::optional<std::string> line_assignment(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '-')) ++i;
    // The 7 is the length of "export " with its space. The loop before it also skips dashes, so an
    // item of a YAML list is read like a plain line.
    if (line.substr(i).starts_with("export ")) i += 7;
    while (i < line.size() && line[i] == ' ') ++i;
    size_t name_end = i;
    while (name_end < line.size() && name_char(line[name_end])) ++name_end;
    if (name_end == i) return std::nullopt;
    std::string_view name = line.substr(i, name_end - i);
    size_t op = name_end;
    while (op < line.size() && (line[op] == ' ' || line[op] == '\t')) ++op;
    if (op >= line.size() || (line[op] != '=' && line[op] != ':')) return std::nullopt;
    // '=' gets the wider rule and ':' the stricter one, because a colon is also common in prose:
    // "DB_PASS=abc" matches while "db_pass: abc" does not.
    if (!(line[op] == '=' ? is_secret_assignment_name(name) : is_secret_member_name(name))) return std::nullopt;
    size_t v = op + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    if (v >= line.size()) return std::nullopt;
    auto [begin, end] = value_at(line, v);
    // Steps over the closing quote, which value_at leaves out. With an open quote this goes past
    // the end, and the tests below simply find nothing more.
    size_t after = end + ((line[v] == '"' || line[v] == '\'') ? 1 : 0);
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t' || line[after] == '\r')) ++after;
    // Only a comment may follow the value. In "password: pick a long one" the value would be
    // "pick" and the next character an a, so the line is dropped.
    if (after < line.size() && line[after] != '#') return std::nullopt;  // prose, not a value
    std::string_view value = line.substr(begin, end - begin);
    if (value.size() < 3 || is_placeholder(value)) return std::nullopt;
    return std::string(name);
}

// Tries whole lines first, since they give the clearest name, then members and assignments
// anywhere in the text, and headers last. The reason shows the name only, not the value. front()
// is the span added first, which needn't be the first in the text.
std::optional<std::string> assignment_reason(std::string_view content) {
    for (size_t at = 0; at < content.size();) {
        size_t nl = content.find('\n', at);
        if (nl == std::string_view::npos) nl = content.size();
        if (auto name = line_assignment(content.substr(at, nl - at))) return "密码或密钥赋值（" + *name + "）";
        at = nl + 1;
    }
    std::vector<Span> spans;
    quoted_member_spans(content, spans);
    assignment_spans(content, spans, false);
    if (!spans.empty()) return "密码或密钥赋值（" + spans.front().name + "）";
    header_spans(content, spans);
    if (!spans.empty()) return "请求头中的密钥（" + spans.front().name + "）";
    return std::nullopt;
}

std::optional<std::string> service_account(std::string_view content) {
    for (size_t at = content.find("\"type\""); at != std::string_view::npos; at = content.find("\"type\"", at + 1)) {
        // 6 is the length of "type" with its two quotes. Blanks and the colon are skipped
        // together, so the spacing around the colon doesn't matter.
        size_t v = at + 6;
        while (v < content.size() && (content[v] == ' ' || content[v] == '\t' || content[v] == ':')) ++v;
        if (content.substr(v).starts_with("\"service_account\"")) return std::string("服务账号密钥");
    }
    return std::nullopt;
}

// The rules that hold a file back by its folder, on the names as written or
// (`folded`) as read.
std::optional<std::string> folder_reason(const std::vector<std::string>& parts, bool folded);

}  // namespace

// Goes from the file's own name to its folders, and from the names as written to the folded
// reading. The note about look-alike characters is added only when the plain reading of the
// folders found nothing. A path without parts, such as "" or "/", gives none.
std::optional<std::string> secret_path_reason(std::string_view rel_path) {
    auto parts = path_parts(rel_path);
    if (parts.empty()) return std::nullopt;
    if (auto reason = forms_reason(parts.back())) return reason;
    if (auto reason = folder_reason(parts, false)) return reason;
    if (auto reason = folder_reason(parts, true)) return *reason + std::string(kLookAlike);
    return std::nullopt;
}

namespace {

std::optional<std::string> folder_reason(const std::vector<std::string>& parts, bool folded) {
    std::vector<std::string> lowered;
    // Folders are trimmed like file names, so ".aws." or ".ssh " still match.
    for (const auto& part : parts) lowered.push_back(trimmed_name(folded ? folded_for_match(part) : lower_for_match(part)));
    // A file without a folder gets an empty parent, which equals none of the names below.
    const std::string parent = lowered.size() >= 2 ? lowered[lowered.size() - 2] : "";
    // The copies are tried as well: "credentials.bak" in .aws also gives the form "credentials"
    // and matches. Rules on the parent look at the nearest folder only, because names like
    // "config" are harmless elsewhere.
    for (const auto& name : name_forms(folded ? folded_for_match(parts.back()) : parts.back())) {
        if ((parent == ".aws" && name == "credentials") || (parent == ".docker" && name == "config.json") ||
            (parent == ".kube" && name == "config") || (parent == ".gem" && name == "credentials") ||
            (parent == ".cargo" && (name == "credentials" || name == "credentials.toml")) ||
            (parent == "gcloud" && (name == "credentials.db" || name == "access_tokens.db")) ||
            (parent == "gh" && name == "hosts.yml") ||
            (parent == ".m2" && (name == "settings.xml" || name == "settings-security.xml")) ||
            (parent == ".gradle" && name == "gradle.properties") ||
            (parent == ".azure" && (name == "accesstokens.json" || name.starts_with("msal_token_cache"))))
            return std::string(kCredentials);
        // These folders count at any depth. The limit of i + 1 leaves out the last part, which is
        // the file itself.
        for (size_t i = 0; i + 1 < lowered.size(); ++i) {
            if (lowered[i] == ".gnupg" || lowered[i] == "legacy_credentials" || lowered[i] == ".password-store")
                return std::string(kKeyFile);
            // In .ssh a file is held back unless it is known to be harmless: public keys,
            // known_hosts, authorized_keys and the client's config.
            if (lowered[i] == ".ssh" && !name.ends_with(".pub") && !name.starts_with("known_hosts") &&
                !name.starts_with("authorized_keys") && name != "config")
                return std::string(kKeyFile);
        }
    }
    return std::nullopt;
}

}  // namespace

// Looks at the name alone; the rules that need a folder are in secret_path_reason.
bool is_secret_file_name(std::string_view name) { return forms_reason(name).has_value(); }

// Runs the finders from the most certain to the loosest and stops at the first that finds
// something. The order decides the reason shown, and `spans` is still empty whenever the next
// finder starts. The reason gives the kind or the name of the secret, not its value.
std::optional<std::string> secret_content_reason(std::string_view content) {
    std::vector<Span> spans;
    private_key_spans(content, spans);
    if (!spans.empty()) return spans.front().name;
    token_spans(content, spans);
    if (!spans.empty()) return spans.front().name;
    url_spans(content, spans);
    // Serves as "the first span, if there is one": the body returns in its first round.
    for (const auto& span : spans)
        return span.kind == Span::Kind::query ? "网址中的密钥（" + span.name + "）" : std::string("网址中的密码");
    if (auto reason = service_account(content)) return reason;
    if (auto reason = assignment_reason(content)) return reason;
    password_form_spans(content, spans);
    if (!spans.empty()) return "命令中的密码（" + spans.front().name + "）";
    prose_password_spans(content, spans);
    if (!spans.empty()) return "文字中给出的密码（" + spans.front().name + "）";
    return std::nullopt;
}

// The path goes first, so a file held back by its name isn't searched through.
std::optional<std::string> secret_file_reason(std::string_view rel_path, std::string_view content) {
    if (auto reason = secret_path_reason(rel_path)) return reason;
    return secret_content_reason(content);
}

// Wider than the member rule: a headers or env member counts as well, because the values below it
// may be secret whatever their own names are.
bool is_secret_key_name(std::string_view key) { return is_secret_member_name(key) || is_headers_key(key) || is_env_key(key); }

// For flags, variables in commands and query values, where a bare "key" or "sig" does carry the
// secret. "key_id" ends in id and is turned down first; "sort_key" has two words ending in key and
// counts.
bool is_secret_param_name(std::string_view name) {
    auto w = key_words(name);
    if (w.empty() || names_about_a_secret(w)) return false;
    if (has_secret_words(w)) return true;
    if (w.size() == 1) return one_of(w[0], {"key", "auth", "sig", "signature", "pass", "pwd", "pw", "pat", "accesskey", "apikey"});
    return one_of(w.back(), {"key", "pass", "pwd", "pw", "pat", "sig", "signature", "auth"});
}

namespace {

using workspace::JsoncValue;

// How the strings below a member are judged: by their own content, all of
// them (under a secret key), as header values, as environment variables.
enum class Within { plain, secret, headers, env };

// One replacement: [begin, end) in the text as it was scanned, and the finished text to put there,
// quotes included for a string. Offsets stay those of the unedited text until the edits are
// applied.
struct Edit {
    size_t begin, end;
    std::string with;
};

// Goes through the scanned values, collecting finds and edits without changing the text. `text` is
// a view and `keep` a reference, so both must outlive the walk. `found` lists kept values too,
// marked as kept; only the others get an edit.
struct Walk {
    std::string_view text;
    const KeepValue& keep;
    std::vector<Edit> edits;
    std::vector<SecretValue> found;

    // Notes a value; true when it is to be replaced (`keep` does not keep it).
    bool report(SecretValue value) {
        // `keep` may be empty, and then nothing is kept. The answer is stored before the value is
        // moved into the list, and read back from there.
        value.kept = keep && keep(value);
        found.push_back(std::move(value));
        return !found.back().kept;
    }

    // Chooses the place the user reads. A token or a query value is located by `here`, the exact
    // element. A named value is located by `owner`, which for a list is the list itself:
    // "mcp.x.command --token" stays the same when an argument is added before it.
    bool report(const Span& span, const std::string& owner, const std::string& here, std::string value) {
        switch (span.kind) {
            case Span::Kind::token: return report({here, span.name, std::move(value)});
            case Span::Kind::query: return report({here + "?" + span.name, span.name, std::move(value)});
            case Span::Kind::named: return report({owner + " " + span.name, span.name, std::move(value)});
        }
        return true;
    }

    void replace(const JsoncValue& v, const std::string& value) {
        // Written as a JSON string with quotes and escapes. Characters beyond ASCII stay readable,
        // and broken UTF-8 is replaced instead of making dump throw.
        edits.push_back({v.begin, v.end, nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }

    // The whole value goes, a header's scheme word ("Bearer") kept.
    void whole(const JsoncValue& v, const std::string& here, const std::string& key, bool keep_scheme) {
        std::string s = workspace::jsonc_string(text, v);
        // "Bearer abc123" gives 7, so "abc123" is reported and the text becomes "Bearer " and the
        // placeholder. With "Bearer {env:X}" the rest is a reference, and the value stays as it
        // is.
        size_t scheme = keep_scheme ? scheme_length(s) : 0;
        if (is_placeholder(std::string_view(s).substr(scheme))) return;
        if (report({here, key, s.substr(scheme)})) replace(v, s.substr(0, scheme) + std::string(kSecretPlaceholder));
    }

    // A number or other bare value (true, false and null hold no secret).
    bool is_number(const JsoncValue& v) const {
        // Any other bare word counts as a number, which includes forms plain JSON doesn't have.
        if (v.kind != JsoncValue::Kind::other || v.begin >= v.end) return false;
        std::string_view t = text.substr(v.begin, v.end - v.begin);
        return t != "true" && t != "false" && t != "null";
    }

    void whole_number(const JsoncValue& v, const std::string& here, const std::string& key) {
        // The placeholder is written as a string, so the member changes its type from number to
        // string.
        if (report({here, key, std::string(text.substr(v.begin, v.end - v.begin))})) replace(v, std::string(kSecretPlaceholder));
    }

    // The spans are offsets in the decoded string, not in the raw text, where escapes make it
    // longer. That is why the whole string is built anew and written back as one edit. Spans the
    // user keeps are left out of `redacted`, so their text is copied unchanged.
    void spans_of(const JsoncValue& v, const std::string& owner, const std::string& here, bool command = false) {
        std::string s = workspace::jsonc_string(text, v);
        std::vector<Span> redacted;
        for (const auto& span : string_spans(s, command))
            if (report(span, owner, here, s.substr(span.begin, span.end - span.begin))) redacted.push_back(span);
        if (!redacted.empty()) replace(v, replaced(s, redacted));
    }

    // Goes down into objects and arrays only. A string or number ends here without effect, so
    // callers must have dealt with those before.
    void value(const JsoncValue& v, const std::string& path, Within within) {
        if (v.kind == JsoncValue::Kind::object) {
            for (const auto& item : v.items) member(item, path + "." + item.key, within);
        } else if (v.kind == JsoncValue::Kind::array) {
            list(v, path, within);
        }
    }

    // What the parent says comes first: below a secret, headers or env member the rule of that
    // member decides, and the item's own name matters less. Only in a plain place is the name
    // looked at to choose the rule for what lies below.
    void member(const workspace::JsoncItem& item, const std::string& here, Within within) {
        const JsoncValue& v = item.value;
        const bool str = v.kind == JsoncValue::Kind::string;
        const bool nested = v.kind == JsoncValue::Kind::object || v.kind == JsoncValue::Kind::array;
        const bool number = is_number(v);
        switch (within) {
            case Within::secret:
                // Under a secret name the strings and numbers are reported whole at any depth,
                // whatever their own names are. Further objects and lists pass the same rule on.
                if (str) return whole(v, here, item.key, true);
                if (number) return whole_number(v, here, item.key);
                return value(v, here, Within::secret);
            case Within::headers:
                if (str && !is_harmless_header(item.key)) return whole(v, here, item.key, true);
                // A harmless header isn't replaced as a whole, but a token or a URL password
                // inside it is still found.
                if (str) return spans_of(v, here, here);
                if (number && !is_harmless_header(item.key)) return whole_number(v, here, item.key);
                // Anything nested below a header is unusual and gets the strictest rule.
                return value(v, here, Within::secret);
            case Within::env:
                // Only a reference to the environment of whoever runs it travels.
                if (str) return whole(v, here, item.key, is_secret_param_name(item.key));
                if (number) return whole_number(v, here, item.key);
                return value(v, here, Within::secret);
            case Within::plain: break;
        }
        // Headers and env are tested before the secret names, because they have rules of their own
        // for what is below them; a name that fits both is treated as headers or env.
        if (is_headers_key(item.key)) {
            if (str) return whole(v, here, item.key, true);
            return value(v, here, Within::headers);
        }
        if (is_env_key(item.key)) {
            if (str) return whole(v, here, item.key, false);
            return value(v, here, Within::env);
        }
        // true, false and null under such a name fall through to the bare return, so a switch like
        // "secret": false isn't reported.
        if (is_secret_member_name(item.key)) {
            if (str) return whole(v, here, item.key, true);
            if (nested) return value(v, here, Within::secret);
            if (number) return whole_number(v, here, item.key);
            return;
        }
        if (str) return spans_of(v, here, here);
        value(v, here, Within::plain);
    }

    // A list: a command's flags and their values stand in elements of their own.
    void list(const JsoncValue& v, const std::string& path, Within within) {
        // The string element just before, needed to see that a value belongs to a flag. Anything
        // that isn't a string clears it, so a flag doesn't reach across an object or a number.
        std::optional<std::string> previous;
        for (size_t i = 0; i < v.items.size(); ++i) {
            const JsoncValue& e = v.items[i].value;
            std::string here = path + "." + std::to_string(i);
            if (e.kind != JsoncValue::Kind::string) {
                previous.reset();
                if (within == Within::secret && is_number(e)) whole_number(e, here, std::to_string(i));
                else value(e, here, within);
                continue;
            }
            std::string s = workspace::jsonc_string(text, e);
            if (within == Within::secret) {
                whole(e, here, std::to_string(i), false);
            } else if (previous && flag_takes_secret(*previous) && !s.starts_with("-")) {
                if (!is_placeholder(s) && report({path + " " + *previous, *previous, s})) replace(e, std::string(kSecretPlaceholder));
            } else if (previous && (*previous == "-u" || *previous == "--user") && s.find(':') != std::string::npos) {
                // Only what follows the first colon is reported and replaced, so "me:pw1" keeps
                // "me:".
                size_t colon = s.find(':');
                if (!is_placeholder(std::string_view(s).substr(colon + 1)) && report({path + " " + *previous, *previous, s.substr(colon + 1)}))
                    replace(e, s.substr(0, colon + 1) + std::string(kSecretPlaceholder));
            } else {
                // Other elements are searched as command text, so "--token=abc" in one element, or
                // a whole shell line behind "sh -c", is covered too.
                spans_of(e, path, here, true);
            }
            // Moves the string away, so this has to stay the last use of `s`.
            previous = std::move(s);
        }
    }

    // True for a lone flag whose value is the next element. "--token=abc" is turned down because
    // it carries its value with it. A text without dashes, or of dashes only, is no flag.
    static bool flag_takes_secret(const std::string& arg) {
        size_t dashes = arg.find_first_not_of('-');
        if (dashes == 0 || dashes == std::string::npos || arg.find('=') != std::string::npos) return false;
        std::string_view name = std::string_view(arg).substr(dashes);
        for (char c : name)
            if (!name_char(c)) return false;
        return is_secret_param_name(name);
    }
};

struct Comment {
    size_t begin, end;  // the comment's text, "//" or "/*" to the end of line or "*/"
};

std::vector<Comment> comments_of(std::string_view text) {
    std::vector<Comment> out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Strings are skipped with their escapes, or the "//" of a URL would start a comment.
        // Single quotes count because JSON5 allows them.
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            // Leaves the carriage return out, so a Windows line ending survives when the comment
            // is replaced.
            if (end > i && text[end - 1] == '\r') --end;
            out.push_back({i, end});
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            end = end == std::string_view::npos ? text.size() : end + 2;
            out.push_back({i, end});
            // One before the end, because the loop's own step adds one.
            i = end - 1;
        }
    }
    return out;
}

// A secret-named word assigned a value in a comment: "apiKey": "…",
// token = …, password: … .
std::optional<std::string> assigned_in_comment(std::string_view comment) {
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
        // Words that no sign follows are skipped; `i` is already behind them, so the loop moves
        // on.
        if (j >= comment.size() || (comment[j] != ':' && comment[j] != '=')) continue;
        // Either rule is enough here, so even a bare "key: abc" in a comment counts.
        if (!is_secret_member_name(word) && !is_secret_param_name(word)) continue;
        size_t v = j + 1;
        while (v < comment.size() && (comment[v] == ' ' || comment[v] == '\t' || comment[v] == '"' || comment[v] == '\'')) ++v;
        size_t end = v;
        while (end < comment.size() && !is_ascii_space(comment[end]) && comment[end] != '"' && comment[end] != '\'' &&
               comment[end] != ',' && comment[end] != '}')
            ++end;
        if (end > v && !comment.substr(v).starts_with("*/") && !is_placeholder(comment.substr(v, end - v))) return std::string(word);
    }
    return std::nullopt;
}

// What gives a comment away: a secret part as in a string, a secret-named
// assignment, or a password named in prose ("the db password is hunter2",
// "密码：hunter2").
std::optional<std::string> comment_secret(std::string_view comment) {
    // Searched as file text, not as a command, so a flag followed by a space and a value isn't
    // read as such by the assignment rule.
    auto spans = string_spans(comment, false);
    if (!spans.empty()) return spans.front().name;
    if (auto word = assigned_in_comment(comment)) return word;
    std::string lowered = lower_for_match(comment);
    for (std::string_view word : {"password", "passwd", "passphrase", "密码", "口令"}) {
        // From here on the offsets are those of the lowered copy and must not be used on
        // `comment`.
        size_t at = lowered.find(word);
        if (at == std::string::npos) continue;
        std::string_view rest = std::string_view(lowered).substr(at + word.size());
        if (rest.ends_with("*/")) rest.remove_suffix(2);
        // Any letter, digit or character beyond ASCII after the word is enough, so "// password
        // goes here" counts as well. This is much wider than the rules for strings.
        if (std::any_of(rest.begin(), rest.end(), [](char c) { return is_alnum(c) || static_cast<unsigned char>(c) >= 0x80; }))
            return std::string(word == "密码" || word == "口令" ? "密码" : word);
    }
    for (std::string_view word : {"secret", "token", "api key", "apikey"}) {
        for (std::string_view verb : {" is ", " = ", "：", " was "}) {
            // Here the verb must follow the word directly and something must come after it, so
            // "token limit is 10" is no match for this step.
            size_t at = lowered.find(std::string(word) + std::string(verb));
            if (at != std::string::npos && at + word.size() + verb.size() < lowered.size()) return std::string(word);
        }
    }
    return std::nullopt;
}

// Counts from 1, the way editors do.
size_t line_of(std::string_view text, size_t at) { return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n')); }

}  // namespace

Result<ScrubbedText> secret_values_in_text(std::string text, const std::string& label, bool redact, const KeepValue& keep) {
    // A byte-order mark stays where it was, out of the scanner's way.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // The call on the rest works with offsets that don't count the mark, and the mark is put back
    // in front of its result. An error passes through unchanged.
    if (text.starts_with(bom)) {
        auto inner = secret_values_in_text(text.substr(bom.size()), label, redact, keep);
        if (inner) inner->text.insert(0, bom);
        return inner;
    }
    // A text that either reader turns down ends here with that reader's message, so nothing is
    // edited on a guess. Afterwards the offsets of the scanned values refer to `text` as it
    // stands.
    if (auto parsed = workspace::parse_json5(text); !parsed) return err(parsed.error());
    auto scanned = workspace::scan_jsonc(text);
    if (!scanned) return err(scanned.error());
    // Comments first, as they were always listed; each edit is the walk's.
    Walk walk{text, keep, {}, {}};
    for (const auto& comment : comments_of(text)) {
        std::string_view body = std::string_view(text).substr(comment.begin, comment.end - comment.begin);
        auto secret = comment_secret(body);
        if (!secret) continue;
        // The whole comment is reported and goes as a whole. Its replacement keeps the style: a
        // line comment still ends with its line, and a block comment still closes itself.
        if (walk.report({label + " 第 " + std::to_string(line_of(text, comment.begin)) + " 行注释", *secret, std::string(body)}))
            walk.edits.push_back({comment.begin, comment.end, body.starts_with("//") ? "// [REDACTED]" : "/* [REDACTED] */"});
    }
    // A text that is a single string has no member to judge it by, so it is searched directly;
    // `value` would pass it over.
    if (scanned->kind == JsoncValue::Kind::string) walk.spans_of(*scanned, label, label);
    else walk.value(*scanned, label, Within::plain);
    ScrubbedText out;
    out.found = std::move(walk.found);
    // Without `redact` the finds are listed and the text goes back unchanged.
    if (!redact) {
        out.text = std::move(text);
        return out;
    }
    std::vector<Edit> edits = std::move(walk.edits);
    // The last edit goes first. With edits at 10 and 40, changing the one at 40 doesn't move the
    // one at 10, so the offsets from the scan hold to the end. The walk's view of `text` is no
    // longer valid after the first splice, so nothing may be read through it from here on.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const auto& edit : edits) text = workspace::splice(text, edit.begin, edit.end, edit.with);
    out.text = std::move(text);
    return out;
}

namespace {

// A folder every system has names nobody's machine.
bool system_path(std::string_view p) {
    // The name must end or be followed by a slash: "/usr/bin/env" belongs to the system,
    // "/usrdata" doesn't. Folders not in the list, such as /home or /opt, count as local.
    for (std::string_view dir : {"/bin", "/sbin", "/usr", "/etc", "/dev", "/lib", "/lib64", "/proc", "/System", "/Library"})
        if (p == dir || (p.starts_with(dir) && p.size() > dir.size() && p[dir.size()] == '/')) return true;
    return false;
}

// An absolute path of this machine: "/…", "~/…", "C:\…", "\\host\…",
// also as "file://…" and "{file:…}".
bool is_local_path(std::string_view v) {
    if (v.starts_with("{file:") && v.ends_with("}")) v = v.substr(6, v.size() - 7);
    if (v.starts_with("file://")) v.remove_prefix(7);
    if (v.starts_with("~/") || v.starts_with("~\\")) return true;
    if (v.size() >= 3 && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z')) && v[1] == ':' && (v[2] == '\\' || v[2] == '/'))
        return true;
    if (v.starts_with("\\\\") && v.size() > 2) return true;
    // A lone slash, a text that begins with "//" and a slash followed by white space are no paths.
    if (v.size() < 2 || v[0] != '/' || v[1] == '/' || is_ascii_space(v[1])) return false;
    if (v.find('\n') != std::string_view::npos) return false;
    return !system_path(v);
}

// The words of a command text that are paths of this machine: after white
// space, a quote or "=" ("--config=/home/me/c.json").
std::vector<std::pair<size_t, size_t>> local_path_words(std::string_view s) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && !(is_ascii_space(s[i - 1]) || s[i - 1] == '"' || s[i - 1] == '\'' || s[i - 1] == '=')) continue;
        // Only words that begin with '/' or '~' are looked at. Drive letters and \\host paths are
        // recognised when they are the whole string, not as a word of a command.
        if (s[i] != '/' && s[i] != '~') continue;
        size_t end = i;
        while (end < s.size() && !is_ascii_space(s[end]) && s[end] != '"' && s[end] != '\'' && s[end] != ';' && s[end] != '&' &&
               s[end] != '|' && s[end] != ')' && s[end] != '`')
            ++end;
        if (is_local_path(s.substr(i, end - i))) out.emplace_back(i, end);
        // Stops on the delimiter, which the loop's step then passes. In "run
        // --config=/home/me/c.json" the word follows the '=' and gives [13, 28).
        i = end;
    }
    return out;
}

// The counterpart of Walk for paths, under the same terms: views of the caller's text, edits in
// its offsets, and kept finds listed without an edit.
struct PathWalk {
    std::string_view text;
    const KeepValue& keep;
    std::vector<Edit> edits;
    std::vector<SecretValue> found;

    // Notes a path; true when it is to be replaced.
    bool report(const std::string& path, std::string word) {
        // The path's own text serves as both the name and the value of the entry.
        SecretValue found_here{path, word, word};
        found_here.kept = keep && keep(found_here);
        found.push_back(std::move(found_here));
        return !found.back().kept;
    }

    // `command` says that words inside a string are to be searched too. An object sets it anew
    // from the name of each member, and a list hands its own setting on to its elements.
    void value(const JsoncValue& v, const std::string& path, bool command) {
        if (v.kind == JsoncValue::Kind::object) {
            for (const auto& item : v.items) value(item.value, path + "." + item.key, item.key == "command");
        } else if (v.kind == JsoncValue::Kind::array) {
            for (size_t i = 0; i < v.items.size(); ++i) value(v.items[i].value, path + "." + std::to_string(i), command);
        } else if (v.kind == JsoncValue::Kind::string) {
            std::string s = workspace::jsonc_string(text, v);
            std::string stored;
            // A string that is a path as a whole is replaced whole, wrappers such as "{file:...}"
            // included.
            if (is_local_path(s)) {
                if (!report(path, s)) return;
                stored = std::string(kLocalPathPlaceholder);
            } else if (command) {
                size_t at = 0;
                for (auto [begin, end] : local_path_words(s)) {
                    // A kept word leaves `at` where it was, so its text is copied along with the
                    // next piece. With "cat /home/a /home/b" and the first path kept, the second
                    // round adds "cat /home/a " and the placeholder.
                    if (!report(path, s.substr(begin, end - begin))) continue;
                    stored += s.substr(at, begin - at) + std::string(kLocalPathPlaceholder);
                    at = end;
                }
                // `at` moves only when a word is replaced, and the end of a word is larger than 0,
                // so 0 means there is nothing to change.
                if (at == 0) return;
                stored += s.substr(at);
            } else {
                return;
            }
            edits.push_back({v.begin, v.end, nlohmann::json(stored).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        }
    }
};

}  // namespace

// Works like secret_values_in_text but looks at values only, so comments go through unchanged. The
// walk has to finish before the first splice, because it reads through a view of `text`.
Result<ScrubbedText> local_paths_in_text(std::string text, const std::string& label, bool redact, const KeepValue& keep) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        auto inner = local_paths_in_text(text.substr(bom.size()), label, redact, keep);
        if (inner) inner->text.insert(0, bom);
        return inner;
    }
    auto scanned = workspace::scan_jsonc(text);
    if (!scanned) return err(scanned.error());
    PathWalk walk{text, keep, {}, {}};
    walk.value(*scanned, label, false);
    ScrubbedText out;
    out.found = std::move(walk.found);
    if (redact) {
        // From the last edit to the first, so the offsets still to come stay right.
        std::sort(walk.edits.begin(), walk.edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        for (const auto& edit : walk.edits) text = workspace::splice(text, edit.begin, edit.end, edit.with);
    }
    out.text = std::move(text);
    return out;
}

// Writes the value out as text, lets the text version do the work and reads the result back, so
// both forms share one set of rules. The ordered type keeps the members in their order. When the
// text version fails, the list is empty and `value` is left as it was.
std::vector<SecretValue> local_paths(nlohmann::ordered_json& value, const std::string& path, bool redact, const KeepValue& keep) {
    auto scrubbed = local_paths_in_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), path, redact, keep);
    if (!scrubbed) return {};
    // With exceptions turned off, text that doesn't parse gives a discarded value instead of
    // throwing.
    if (redact) value = nlohmann::ordered_json::parse(scrubbed->text, nullptr, false);
    return std::move(scrubbed->found);
}

// The same round trip as local_paths, for secrets. The written text has no comments, so the finds
// come from the values alone. `value` is changed only with `redact`; otherwise this just lists.
std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool redact, const KeepValue& keep) {
    auto scrubbed = secret_values_in_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), path, redact, keep);
    if (!scrubbed) return {};
    if (redact) value = nlohmann::ordered_json::parse(scrubbed->text, nullptr, false);
    return std::move(scrubbed->found);
}

}  // namespace corvina
