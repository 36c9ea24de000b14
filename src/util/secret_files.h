// The one rule for what must never leave the machine inside a shared
// configuration: the workspace archive export and import of the core and the
// Tarnwell server's export, its preview and published bundles all ask it.
// Pure functions; besides the standard library they use only the JSON5 scanner
// of workspace/jsonc_edit.h (the Tarnwell server compiles this file too and
// links that scanner).
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// What a secret value is replaced with in a carried configuration: visible,
// one shell word, and found again as "no secret" when the text is shared on.
inline constexpr std::string_view kSecretPlaceholder = "[REDACTED]";

// What a value naming a file or folder of this machine is replaced with.
inline constexpr std::string_view kLocalPathPlaceholder = "[LOCAL-PATH]";

// Why a file with more than one name (a hard link) is held back: what it
// holds may be a secret file under its other name.
inline constexpr std::string_view kHardLinkReason = "硬链接（同一内容还有别的文件名）";

// ASCII letters lowered, plus KELVIN SIGN (U+212A), whose lower case is "k";
// no other character lowers to an ASCII letter. Names and keys are matched
// against the rules below in this form.
std::string lower_for_match(std::string_view s);

// A name as a person reads it, lowered: without the characters that take no
// room (zero-width joiners and spaces, direction marks, soft hyphens,
// variation selectors, combining marks) and with full-width, mathematical and
// circled letters and the Cyrillic and Greek letters drawn like Latin ones
// read as those (".e\u200Dnv" and "\u0441redentials.json" read as ".env" and
// "credentials.json"). The rules below match names in this form too; a match
// only in this form adds "（名称含不可见或形近字符）" to the reason.
std::string folded_for_match(std::string_view s);

// Why a file, by its path relative to the folder it travels from ("/" or "\"
// separated), looks like it holds credentials; none when it does not. Names
// are compared in lower case, without the white space and dots around them
// (".env " is ".env") and without the marks of editor and backup copies
// (".env~", ".npmrc.bak", "credentials.json.orig", "#.env#", "a copy.pem"):
//   environment files: ".env", ".env.<anything>", "<anything>.env"
//   secret stores: a data file (json, yaml, toml, ini, env, properties, conf,
//     xml, txt) whose name holds the word "secret(s)"; terraform variables and
//     state ("*.tfvars", "*.tfvars.json", "*.tfstate", "*.tfstate.backup");
//     "wp-config.php"
//   credentials files: "credentials.json|yaml|yml", gcloud's
//     "application_default_credentials.json", "credentials.db",
//     "access_tokens.db" and anything under "legacy_credentials/", terraform's
//     "credentials.tfrc.json", composer's "auth.json"
//   package and network logins: ".npmrc", ".yarnrc", ".yarnrc.yml", ".pypirc",
//     ".netrc", "_netrc", ".git-credentials", ".pgpass", ".my.cnf",
//     ".mylogin.cnf", ".vault-token", ".s3cfg", ".boto", ".htpasswd",
//     ".dockercfg", "kubeconfig", ".terraformrc"
//   shell and tool histories: "*_history", ".history", ".histfile",
//     ".lesshst", ".viminfo"
//   by folder: ".aws/credentials", ".docker/config.json", ".kube/config",
//     ".gem/credentials", ".cargo/credentials(.toml)", "gh/hosts.yml",
//     ".m2/settings(-security).xml", ".gradle/gradle.properties", everything
//     under ".gnupg/" and ".password-store/", and under ".ssh/" everything but
//     "*.pub", "known_hosts*", "authorized_keys*" and "config"
//   keys, keystores and certificates: "*.key", "*.pem", "*.p12", "*.pfx",
//     "*.p8", "*.pk8", "*.jks", "*.keystore", "*.keytab", "*.gpg", "*.ppk",
//     "*.kdbx", "*.ovpn", "*.keychain(-db)"
//   private SSH keys: "id_<anything>" unless it ends in ".pub", "identity"
std::optional<std::string> secret_path_reason(std::string_view rel_path);

// The rule above on a bare file name (no folder rules apply).
bool is_secret_file_name(std::string_view name);

// Why a file's content looks like it holds credentials, or none: a private
// key block (PGP's too); a well-known token shape (cloud, source hosting,
// chat, payment, package registry and AI service keys, JWTs, chat webhook
// addresses); a URL with a password in it; a cloud service-account key; or a
// secret-named assignment with a real value ("password": "…" or a number in
// JSON, API_KEY=… or password: … on a line of its own); a password form of a
// common tool in a command (mysql -p…, sshpass -p …, --password=…, curl -u
// user:…); a sentence that gives a password or token away ("The VPN password
// is …", "数据库密码是 …").
std::optional<std::string> secret_content_reason(std::string_view content);

// The path rule, then the content rule.
std::optional<std::string> secret_file_reason(std::string_view rel_path, std::string_view content);

// True when a configuration key looks like it holds a secret: one of its
// words (camelCase, "_" and "-" split) is token, secret, password, cookie,
// credential, authorization… or it pairs api/private/access/client with
// key/secret, unless its last word says it only names or sizes one (tokenUrl,
// passwordFile, maxTokens, apiKeyEnv); and the containers headers,
// environment and env.
bool is_secret_key_name(std::string_view key);

// True when a URL query name, command-line flag (leading dashes removed),
// NAME=value assignment or header names a secret: the words above, and names
// ending in key, pass, pwd, pw, pat, sig, signature or auth (STRIPE_KEY,
// DB_PASS, X-Amz-Signature).
bool is_secret_param_name(std::string_view name);

struct SecretValue {
    // "<path>.<key>" for a member, array elements by index; "<path>?<name>"
    // for a URL query value; "<path> <name>" for a flag's or an
    // assignment's value, a header or a URL's password ("密码") inside the
    // string at <path> (for a list of strings, a command, the list's path);
    // "<label> 第 N 行注释" for a comment
    std::string path;
    std::string key;  // the key, query name, flag, variable or token kind that gave it away
    // The text that is replaced, exactly as written (for this machine's eyes
    // only: it is the secret itself), and whether `keep` kept it.
    std::string value;
    bool kept = false;
};

// Which of the values found a redaction leaves as written: the ones the user
// included one by one. None keeps nothing.
using KeepValue = std::function<bool(const SecretValue&)>;

// What looks secret in `value`, in document order: string and number
// members under secret-looking keys (a header's scheme word such as "Bearer"
// stays), every header value but harmless ones (Accept, Content-Type,
// User-Agent…), every value of an environment map (env, environment) that is
// no reference, and inside every other string the secret part only: token
// shapes, a URL's password and secret query values, NAME=value assignments
// and --flag values with secret names (also as the next element of a command
// list), "Authorization: …" header lines, the password forms of common tools
// (mysql -p…, sshpass -p …, curl -u user:…) and a password given in a
// sentence. Null, booleans, other numbers, references ({env:X}, {file:…},
// $X) and placeholders hold none. With `redact` each secret part is replaced by
// kSecretPlaceholder where it stands, so every key, list element and
// command word stays where it was; but those `keep` keeps, which stay byte
// for byte (and are still found, marked `kept`).
std::vector<SecretValue> secret_values(nlohmann::ordered_json& value, const std::string& path, bool redact, const KeepValue& keep = {});

struct ScrubbedText {
    std::string text;
    std::vector<SecretValue> found;
};

// The same for the text of a JSON5 configuration file, plus comments that
// hold a secret (an assignment, a token, a header line, or a password named
// in prose). With `redact` the text is given back with each secret value
// replaced and each such comment reduced to "// [REDACTED]", everything else
// (other comments, order, layout) byte for byte. An error when the text is
// not JSON5.
Result<ScrubbedText> secret_values_in_text(std::string text, const std::string& label, bool redact, const KeepValue& keep = {});

// The absolute paths of this machine a configuration names: a string value
// that is one ("/home/me/rules.md", "~/x", "C:\\x", also as "file://…" or
// "{file:…}") and, in the lists and strings under a "command" key, each word
// that is one. Folders every system has (/bin, /usr, /etc…) are no one's.
// `path` of each is where it stands, `key` the path itself. With `redact`
// each is replaced by kLocalPathPlaceholder where it stands (but those `keep`
// keeps), the rest of the text byte for byte. An error when the text does
// not scan.
Result<ScrubbedText> local_paths_in_text(std::string text, const std::string& label, bool redact, const KeepValue& keep = {});
std::vector<SecretValue> local_paths(nlohmann::ordered_json& value, const std::string& path, bool redact, const KeepValue& keep = {});

}  // namespace corvina
