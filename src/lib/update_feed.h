// The signed update feed: the release manifest ("latest.json"), semantic
// version precedence, and minisign (Ed25519) signatures checked against the
// public key fixed at build time. Pure functions; any thread.
//
// Manifest: {"version", "notes", "pub_date", "platforms": {"linux-x86_64":
// {"url", "signature"}}}; the signature is the Base64 text of a minisign
// signature file over the downloaded bytes.
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvina::update {

struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// "1.2.3", "v1.2.3-rc.1+build.5"; nothing for anything else.
std::optional<SemVer> parse_semver(const std::string& text);
// <0, 0, >0 by semantic-version precedence.
int compare(const SemVer& a, const SemVer& b);

struct Release {
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// The feed's platform key of this build, for instance "linux-x86_64".
std::string current_target();

// The release of the manifest when it is newer than `current` and has an
// entry for `target`; nothing when there is none; an error text for a
// manifest that cannot be read.
Result<std::optional<Release>> newer_release(const std::string& manifest, const std::string& current,
                                             const std::string& target);

// The page's answer for a found release:
// {available, currentVersion, version, date, body}.
json check_answer(const Release& release, const std::string& current);

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// The Base64 text of a minisign public-key file (152 characters), or the
// bare key line.
Result<PublicKey> parse_public_key(const std::string& text);

// Checks the Base64 text of a minisign signature file over `data`: the key
// id, the signature (plain or pre-hashed) and the trusted comment's global
// signature must all verify.
Result<void> verify_signature(const PublicKey& key, const std::string& signature_text, const std::string& data);

}  // namespace corvina::update
