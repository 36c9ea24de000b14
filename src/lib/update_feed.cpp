/*
 * Reads an update manifest, decides whether it offers a newer version for a target, and verifies
 * minisign signatures over update data. newer_release orders versions with parse_semver and
 * compare and fills a Release, which check_answer turns into the page's JSON. The signature text
 * in that Release has the form verify_signature takes, together with a key from parse_public_key
 * and the data itself. Apart from the one-time start of libsodium the functions share no state.
 */
#include "lib/update_feed.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace corvina::update {

namespace {

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<uint64_t> number(const std::string& s) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so stoull cannot
    // overflow. "0" passes, "01" does not.
    if (!all_digits(s) || s.size() > 19 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    return std::stoull(s);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) out.push_back(part);
    // getline gives no last part when the text ends in the separator, so it is added here: "1.2."
    // becomes {"1", "2", ""} and fails the checks on its parts. An empty text gives no parts at
    // all, hence the tests for empty lists in parse_semver.
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

bool valid_identifier(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

int compare_identifier(const std::string& a, const std::string& b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Comparing lengths before digits orders numbers of any size without converting them: "9"
        // is shorter than "10" and ranks lower. This relies on parse_semver refusing leading
        // zeros.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    }
    if (na != nb) return na ? -1 : 1;  // numeric identifiers rank lower
    return a < b ? -1 : a > b ? 1 : 0;
}

std::optional<std::vector<uint8_t>> base64_decode(const std::string& text) {
    std::vector<uint8_t> out(text.size());
    size_t len = 0;
    // The decoded bytes are fewer than the characters, so a buffer of the text's size is enough.
    // Blanks and line ends are skipped; with no end pointer given, any other leftover character
    // makes the call fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::vector<std::string> text_lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    for (auto& line : split(std::string(bytes.begin(), bytes.end()), '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines take no index, so verify_signature can address its four lines by position.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool init_sodium() {
    // sodium_init returns 1 when the library is already running and a negative value on failure.
    // The static keeps the first result for later calls.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

std::optional<SemVer> parse_semver(const std::string& text) {
    std::string s = text;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
    // The build part is cut off before the search for '-', as it may contain hyphens itself:
    // "1.2.3+a-b" has no pre-release. It is checked but not kept, so it has no influence on
    // compare.
    if (auto plus = s.find('+'); plus != std::string::npos) {
        auto build = split(s.substr(plus + 1), '.');
        if (build.empty() || !std::all_of(build.begin(), build.end(), valid_identifier)) return std::nullopt;
        s.resize(plus);
    }
    SemVer v;
    // Only the first hyphen separates: "1.0.0-rc-1.2" has the pre-release identifiers "rc-1" and
    // "2".
    if (auto dash = s.find('-'); dash != std::string::npos) {
        v.pre = split(s.substr(dash + 1), '.');
        if (v.pre.empty()) return std::nullopt;
        for (auto& id : v.pre) {
            if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
        }
        s.resize(dash);
    }
    auto core = split(s, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major, v.minor = *minor, v.patch = *patch;
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal numbers, a version without a pre-release ranks higher: 1.0.0 is above 1.0.0-rc.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        if (int c = compare_identifier(a.pre[i], b.pre[i])) return c;
    }
    // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-rc.1 is above
    // 1.0.0-rc.
    return a.pre.size() == b.pre.size() ? 0 : a.pre.size() < b.pre.size() ? -1 : 1;
}

std::string current_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-unknown";
#endif
}

// An empty optional means there is nothing to install, because the version is not newer or the
// target has no entry. Errors are kept for a feed or a current version that cannot be used.
Result<std::optional<Release>> newer_release(const std::string& manifest, const std::string& current,
                                             const std::string& target) {
    auto parsed = parse_json_limited(manifest);
    // A failed parse leaves a null value, which the object test below reports.
    const json doc = parsed ? *parsed : json();
    if (!doc.is_object()) return err("Invalid update feed: the manifest is not a JSON object");
    auto version = opt_string(doc, "version");
    if (!version) return err("Invalid update feed: `version` is missing");
    auto remote = parse_semver(*version);
    if (!remote) return err("Invalid update feed: `" + *version + "` is not a semantic version");
    auto local = parse_semver(current);
    if (!local) return err("Invalid current version: " + current);
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return err("Invalid update feed: `platforms` is missing");
    // Placed before the lookup of the target, so an incomplete entry is an error only when the
    // version is newer.
    if (compare(*remote, *local) <= 0) return std::optional<Release>();
    auto entry = platforms->find(target);
    if (entry == platforms->end()) return std::optional<Release>();
    auto url = opt_string(*entry, "url");
    auto signature = opt_string(*entry, "signature");
    if (!url || !signature) return err("Invalid update feed: `" + target + "` needs `url` and `signature`");
    Release r;
    r.version = *version;
    // parse_semver has accepted this text, so it has a first character.
    if (r.version[0] == 'v' || r.version[0] == 'V') r.version.erase(0, 1);
    r.date = opt_string(doc, "pub_date");
    r.notes = opt_string(doc, "notes");
    r.url = *url;
    r.signature = *signature;
    return std::optional<Release>(std::move(r));
}

json check_answer(const Release& release, const std::string& current) {
    // A missing date or text is sent as null, so the keys stay present.
    return json{{"available", true},
                {"currentVersion", current},
                {"version", release.version},
                {"date", release.date ? json(*release.date) : json(nullptr)},
                {"body", release.notes ? json(*release.notes) : json(nullptr)}};
}

Result<PublicKey> parse_public_key(const std::string& text) {
    auto decoded = base64_decode(text);
    if (!decoded) return err("Invalid updater public key: not Base64");
    std::vector<uint8_t> raw = *decoded;
    // A key takes 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. Any other
    // length is read as the text of a key file.
    if (raw.size() != 42) {
        // The Base64 of a whole key file: a comment line, then the key line.
        auto lines = text_lines(raw);
        auto key_line = std::find_if(lines.begin(), lines.end(),
                                     [](auto& l) { return l.rfind("untrusted comment:", 0) != 0; });
        if (key_line == lines.end()) return err("Invalid updater public key: no key line");
        auto key = base64_decode(*key_line);
        if (!key) return err("Invalid updater public key: the key line is not Base64");
        raw = *key;
    }
    // Tested again, since raw may now come from the key line.
    if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') return err("Invalid updater public key: not an Ed25519 key");
    PublicKey pk;
    std::memcpy(pk.key_id.data(), raw.data() + 2, 8);
    std::memcpy(pk.key.data(), raw.data() + 10, 32);
    return pk;
}

Result<void> verify_signature(const PublicKey& key, const std::string& signature_text, const std::string& data) {
    if (!init_sodium()) return err("Signature check unavailable: libsodium failed to start");
    auto decoded = base64_decode(signature_text);
    if (!decoded) return err("Invalid update signature: not Base64");
    auto lines = text_lines(*decoded);
    // The lines are an untrusted comment, the signature, the trusted comment and a second
    // signature that covers the first one and that comment.
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind("trusted comment: ", 0) != 0) {
        return err("Invalid update signature: not a minisign signature");
    }
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the second
    // signature has only the last 64.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return err("Invalid update signature: bad length");
    // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
    bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) return err("Invalid update signature: unknown algorithm");
    // The id only tells a wrong key apart from damaged data; the proof is the signature check
    // below.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
        return err("Update signature was made with another key");
    }
    const uint8_t* signature = sig->data() + 10;
    std::vector<uint8_t> message(data.begin(), data.end());
    if (prehashed) {
        message.assign(crypto_generichash_BYTES_MAX, 0);
        crypto_generichash(message.data(), message.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                           nullptr, 0);
    }
    if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data()) != 0) {
        return err("Update signature verification failed");
    }
    std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
    // The signed message is the 64 signature bytes followed by the comment without its prefix.
    // This ties the comment to this one signature, so neither can be exchanged alone.
    std::vector<uint8_t> signed_comment(signature, signature + 64);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
        return err("Update signature verification failed: the trusted comment does not verify");
    }
    return {};
}

}  // namespace corvina::update
