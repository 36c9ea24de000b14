#include "util/secret_files.h"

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

bool is_secret_file_name(std::string_view name) {
    const std::string n = lower_for_match(name);
    if (n == ".env" || n.starts_with(".env.") || n.ends_with(".env")) return true;
    if (n == "credentials.json" || n == "credentials.yaml" || n == "credentials.yml") return true;
    for (std::string_view ext : {".key", ".pem", ".p12", ".pfx"}) {
        if (n.ends_with(ext)) return true;
    }
    if (n.starts_with("id_") && !n.ends_with(".pub")) return true;
    return n == ".npmrc" || n == ".netrc";
}

bool is_secret_key_name(std::string_view key) {
    std::string k;
    for (char c : lower_for_match(key))
        if (c != '_' && c != '-') k.push_back(c);
    for (std::string_view word : {"token", "secret", "password", "apikey", "authorization", "cookie", "credential",
                                  "privatekey", "headers", "environment"})
        if (k.find(word) != std::string::npos) return true;
    return false;
}

namespace {

void collect_secret_values(nlohmann::ordered_json& value, const std::string& path, bool drop, std::vector<SecretValue>& found) {
    if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) collect_secret_values(value[i], path + "." + std::to_string(i), drop, found);
        return;
    }
    if (!value.is_object()) return;
    std::vector<std::string> doomed;
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string here = path + "." + it.key();
        if (is_secret_key_name(it.key()) && !it.value().is_null() && it.value() != false) {
            found.push_back({here, it.key()});
            doomed.push_back(it.key());
        } else {
            collect_secret_values(it.value(), here, drop, found);
        }
    }
    if (drop)
        for (const auto& k : doomed) value.erase(k);
}

}  // namespace

std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool drop) {
    std::vector<SecretValue> found;
    collect_secret_values(value, path, drop, found);
    return found;
}

}  // namespace corvina
