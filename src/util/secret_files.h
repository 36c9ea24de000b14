// The one rule for files that must never leave the machine inside a shared
// configuration: the workspace archive export and import of the core and the
// Tarnwell server's export and published bundles all ask it. Pure functions,
// no dependencies beyond the standard library (the Tarnwell server compiles
// this file too).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// ASCII letters lowered, plus KELVIN SIGN (U+212A), whose lower case is "k";
// no other character lowers to an ASCII letter. Names and keys are matched
// against the rules below in this form.
std::string lower_for_match(std::string_view s);

// True when a file name (the last path component only) looks like it holds
// credentials, compared in lower case:
//   environment files: ".env", ".env.<anything>", "<anything>.env"
//   "credentials.json", "credentials.yaml", "credentials.yml"
//   keys and certificates: "*.key", "*.pem", "*.p12", "*.pfx"
//   private SSH keys: "id_<anything>" unless it ends in ".pub"
//   package and network login files: ".npmrc", ".netrc"
bool is_secret_file_name(std::string_view name);

// True when a configuration key looks like it holds a secret (token, secret,
// password, apiKey, authorization, cookie, credential, privateKey, headers,
// environment; compared in lower case without "_" and "-").
bool is_secret_key_name(std::string_view key);

struct SecretValue {
    std::string path;  // "<path>.<key>", array elements by index
    std::string key;
};

// The values under secret-looking keys in `value`, in document order (a
// secret member's own contents are not searched further); null and false
// values do not count. With `drop` those members are removed.
std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool drop);

}  // namespace corvina
