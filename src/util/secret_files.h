// The one rule for what must never leave the machine inside a shared
// configuration: the workspace archive export and import of the core and the
// Tarnwell server's export, its preview and published bundles all ask it.
// Pure functions; besides the standard library they use only the JSON5 scanner
// of workspace/jsonc_edit.h (the Tarnwell server compiles this file too and
// links that scanner).
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// ASCII letters lowered, plus KELVIN SIGN (U+212A), whose lower case is "k";
// no other character lowers to an ASCII letter. Names and keys are matched
// against the rules below in this form.
std::string lower_for_match(std::string_view s);

// Why a file, by its path relative to the folder it travels from ("/" or "\"
// separated), looks like it holds credentials; none when it does not.
// Compared in lower case:
//   environment files: ".env", ".env.<anything>", "<anything>.env"
//   credentials files: "credentials.json|yaml|yml", gcloud's
//     "application_default_credentials.json", "credentials.db",
//     "access_tokens.db" and anything under "legacy_credentials/", terraform's
//     "credentials.tfrc.json", composer's "auth.json"
//   package and network logins: ".npmrc", ".yarnrc.yml", ".pypirc", ".netrc",
//     "_netrc", ".git-credentials", ".pgpass", ".vault-token", ".s3cfg",
//     ".boto", ".htpasswd", ".dockercfg", "kubeconfig"
//   by folder: ".aws/credentials", ".docker/config.json", ".kube/config",
//     ".gem/credentials", ".cargo/credentials(.toml)", everything under
//     ".gnupg/", and under ".ssh/" everything but "*.pub", "known_hosts*",
//     "authorized_keys*" and "config"
//   keys, keystores and certificates: "*.key", "*.pem", "*.p12", "*.pfx",
//     "*.jks", "*.keystore", "*.gpg", "*.ppk", "*.kdbx"
//   private SSH keys: "id_<anything>" unless it ends in ".pub", "identity"
std::optional<std::string> secret_path_reason(std::string_view rel_path);

// The rule above on a bare file name (no folder rules apply).
bool is_secret_file_name(std::string_view name);

// Why a file's content looks like it holds credentials: a private key block
// ("-----BEGIN … PRIVATE KEY", PGP's "PRIVATE KEY BLOCK" included) or a
// well-known token shape (AWS access key ids, GitHub, GitLab, Slack, npm and
// Google API tokens, "sk-…" API keys); none when it does not.
std::optional<std::string> secret_content_reason(std::string_view content);

// The path rule, then the content rule.
std::optional<std::string> secret_file_reason(std::string_view rel_path, std::string_view content);

// True when a configuration key looks like it holds a secret (token, secret,
// password, apiKey, authorization, cookie, credential, privateKey, headers,
// environment; compared in lower case without "_" and "-").
bool is_secret_key_name(std::string_view key);

// True when a URL query name, command-line flag (leading dashes removed) or
// NAME=value assignment names a secret: the words above but "headers" and
// "environment", and the names "key", "auth", "sig", "signature", "pass",
// "pwd", "accesskey".
bool is_secret_param_name(std::string_view name);

struct SecretValue {
    // "<path>.<key>", array elements by index; "<path>?<name>" for a URL
    // query value, "<path> <flag>" for a command-line flag's value,
    // "<label> 第 N 行注释" for a comment
    std::string path;
    std::string key;  // the key, query name, flag or token kind that gave it away
};

// What looks secret in `value`, in document order: members under
// secret-looking keys (their contents not searched further; null and false do
// not count), string values holding a token shape, URL query values with
// secret names, and in lists of strings (commands) flags with secret names
// with their values ("--api-key v", "--token=v") and NAME=value assignments.
// With `drop` they are removed: the member or list element, the query
// parameter from its URL, the flag together with its value.
std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool drop);

struct ScrubbedText {
    std::string text;
    std::vector<SecretValue> found;
};

// The same for the text of a JSON5 configuration file, plus comments that
// hold a secret-like assignment ("// \"apiKey\": \"…\"") or a token shape.
// With `drop` the text is given back without them, everything else (other
// comments, order, layout) byte for byte. An error when the text is not JSON5.
Result<ScrubbedText> secret_values_in_text(std::string text, const std::string& label, bool drop);

}  // namespace corvina
