// The update feed: manifest, version precedence and minisign signatures.
#include "lib/update_feed.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace corvina {
namespace {

using update::compare;
using update::parse_semver;

// Only acceptance is checked here; how the parsed parts compare is left to the ordering test. A
// leading "v", a pre-release and a build suffix are accepted. Two or four numbers, a zero in front
// of a number ("01.0.0", "1.0.0-01") and an empty suffix after "-" or "+" are refused.
TEST(HostUpdateFeed, ParsesSemanticVersions) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"0.11.199", true}, {"v0.12.0", true},  {"1.0.0-rc.1", true}, {"1.0.0+build.7", true},
        {"1.0.0-alpha.1+b", true}, {"1.0", false}, {"1.0.0.0", false}, {"01.0.0", false},
        {"1.0.0-", false}, {"1.0.0+", false}, {"1.0.0-01", false}, {"a.b.c", false}, {"", false},
    };
    for (auto [text, ok] : cases) EXPECT_EQ(parse_semver(text).has_value(), ok) << text;
}

// The list must stay strictly ascending, because each entry is compared only with its neighbour.
// Numeric parts of a pre-release compare as numbers: beta.2 comes before beta.11, which a text
// comparison would reverse. A pre-release comes before its release, so 0.11.199-rc.1 sits below
// 0.11.199.
TEST(HostUpdateFeed, OrdersVersionsByPrecedence) {
    const char* ascending[] = {"0.11.198",       "0.11.199-rc.1",  "0.11.199",   "0.11.200",
                               "0.12.0-alpha",   "0.12.0-alpha.1", "0.12.0-alpha.beta", "0.12.0-beta.2",
                               "0.12.0-beta.11", "0.12.0",         "1.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(a && b);
        EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        // The swapped call catches a compare that answers "less" whatever it is given.
        EXPECT_GT(compare(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Neither build metadata nor the leading "v" counts towards precedence.
    EXPECT_EQ(compare(*parse_semver("0.11.199+build"), *parse_semver("v0.11.199")), 0);
}

std::string manifest(const std::string& version, const std::string& target = "linux-x86_64") {
    // A braced list of pairs that start with a string becomes a JSON object, so the doubled braces
    // around target give an object with one member, keyed by the platform.
    return json{{"version", version},
                {"notes", "Fixes"},
                {"pub_date", "2026-01-02T03:04:05Z"},
                {"platforms", {{target, {{"url", "https://updates.example/corvina.deb"}, {"signature", "c2ln"}}}}}}
        .dump();
}

// The result has three outcomes: an error, a success holding nothing, and a success holding a
// release. A feed that is older, equal or made for another platform is the second, not an error.
// The running version is 0.11.199, so 0.11.199-rc.9 counts as older.
TEST(HostUpdateFeed, FindsOnlyNewerReleasesForThisPlatform) {
    struct Case {
        std::string manifest;
        bool found;
    } cases[] = {
        {manifest("0.12.0"), true},
        {manifest("v0.11.200"), true},
        {manifest("0.11.199"), false},
        {manifest("0.11.198"), false},
        {manifest("0.11.199-rc.9"), false},
        {manifest("0.12.0", "windows-x86_64"), false},
    };
    for (auto& [text, found] : cases) {
        auto r = update::newer_release(text, "0.11.199", "linux-x86_64");
        // The streamed message is evaluated only on failure, so error() is not asked of a result
        // that holds a value.
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(r->has_value(), found) << text;
    }
    auto r = update::newer_release(manifest("v0.12.0"), "0.11.199", "linux-x86_64");
    // Both layers are checked, the result and the optional inside it, since **r below needs both.
    ASSERT_TRUE(r && *r);
    auto answer = update::check_answer(**r, "0.11.199");
    // Comparing the dumped text fixes the member order as well as the values. The "v" of v0.12.0
    // is gone, pub_date has become date and notes has become body.
    EXPECT_EQ(answer.dump(), R"({"available":true,"currentVersion":"0.11.199","version":"0.12.0",)"
                             R"("date":"2026-01-02T03:04:05Z","body":"Fixes"})");
    EXPECT_EQ((*r)->url, "https://updates.example/corvina.deb");
}

TEST(HostUpdateFeed, RejectsManifestsItCannotRead) {
    // The rows fail one step after another: no JSON, no object, no version, a version that does
    // not parse, no platforms, and a platform entry without its signature.
    const char* bad[] = {
        "not json", "[]", R"({"platforms":{}})", R"({"version":"soon","platforms":{}})", R"({"version":"1.0.0"})",
        R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
    };
    for (auto text : bad) {
        auto r = update::newer_release(text, "0.11.199", "linux-x86_64");
        ASSERT_FALSE(r) << text;
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // for a prefix.
        EXPECT_EQ(r.error().rfind("Invalid update feed: ", 0), 0u) << r.error();
    }
}

// A minisign key pair and signer built on the spot.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Travels in both the public key and the signature, but neither Ed25519 signature covers it.
    // That is why a test can overwrite it below.
    unsigned char key_id[8];

    Signer() {
        // sodium_init returns 1 when the library is already set up, which happens from the second
        // Signer on; only a negative value is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(key_id, sizeof key_id);
    }
    static std::string b64(const std::vector<unsigned char>& bytes) {
        std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        // The encoded length counts a closing NUL, which must not end up in the string: 3 bytes
        // give a length of 5, cut to 4 characters.
        out.resize(out.size() - 1);
        return out;
    }
    static std::string b64(const std::string& text) { return b64(std::vector<unsigned char>(text.begin(), text.end())); }

    std::string public_key_text() const {
        // The raw key is 2 + 8 + 32 = 42 bytes, the algorithm mark, the key id and the Ed25519
        // key, in that order.
        std::vector<unsigned char> raw = {'E', 'd'};
        raw.insert(raw.end(), key_id, key_id + 8);
        raw.insert(raw.end(), pk, pk + 32);
        char hex[17];
        sodium_bin2hex(hex, sizeof hex, key_id, 8);
        return b64("untrusted comment: minisign public key " + std::string(hex) + "\n" + b64(raw) + "\n");
    }
    std::string sign(const std::string& data, bool prehashed, const std::string& trusted = "timestamp:1 file:x") const {
        std::vector<unsigned char> message(data.begin(), data.end());
        // In prehashed form the signature covers the 64-byte BLAKE2b hash of the data, otherwise
        // the data itself. The mark written below, "ED" or "Ed", must agree with this choice, as
        // it tells the verifier which form to check.
        if (prehashed) {
            message.assign(crypto_generichash_BYTES_MAX, 0);
            crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0);
        }
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
        std::vector<unsigned char> line = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id, key_id + 8);
        line.insert(line.end(), sig, sig + 64);
        // The second signature covers the first one followed by the trusted comment's text,
        // without its label or line end. This ties the comment to this one signature.
        std::vector<unsigned char> global_message(sig, sig + 64);
        global_message.insert(global_message.end(), trusted.begin(), trusted.end());
        unsigned char global[64];
        crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
        // The four-line file is encoded once more as a whole, so the signature bytes are under two
        // layers of base64.
        return b64("untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
                   trusted + "\n" + b64(std::vector<unsigned char>(global, global + 64)) + "\n");
    }
};

TEST(HostUpdateFeed, VerifiesMinisignSignatures) {
    Signer signer;
    std::string text = signer.public_key_text();
    EXPECT_EQ(text.size(), 152u);
    auto key = update::parse_public_key(text);
    ASSERT_TRUE(key) << key.error();
    std::string data = "the update package bytes";
    for (bool prehashed : {false, true}) {
        auto ok = update::verify_signature(*key, signer.sign(data, prehashed), data);
        EXPECT_TRUE(ok) << "prehashed=" << prehashed << ": " << ok.error();
        auto tampered = update::verify_signature(*key, signer.sign(data, prehashed), data + "!");
        ASSERT_FALSE(tampered);
        EXPECT_EQ(tampered.error(), "Update signature verification failed");
    }
}

TEST(HostUpdateFeed, RefusesSignaturesOfOtherKeysAndForgedComments) {
    Signer signer, stranger;
    auto key = update::parse_public_key(signer.public_key_text());
    ASSERT_TRUE(key);
    std::string data = "bytes";

    // The key ids differ, so the refusal names another key instead of a failed verification.
    auto other = update::verify_signature(*key, stranger.sign(data, true), data);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Update signature was made with another key");

    // Same key id, different secret key: the signature itself fails.
    std::copy(std::begin(signer.key_id), std::end(signer.key_id), stranger.key_id);
    EXPECT_FALSE(update::verify_signature(*key, stranger.sign(data, true), data));

    // A trusted comment edited after signing.
    auto decoded_sig = signer.sign(data, true, "timestamp:1 file:good");
    std::vector<unsigned char> raw(decoded_sig.size());
    size_t len = 0;
    ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), decoded_sig.data(), decoded_sig.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // The buffer was sized for the longer base64 text; only the first len bytes are decoded
    // content.
    std::string file(raw.begin(), raw.begin() + static_cast<long>(len));
    // The replacement is as long as the original, and the signature over the data is untouched, so
    // only the second signature can fail.
    file.replace(file.find("file:good"), 9, "file:evil");
    auto forged = update::verify_signature(*key, Signer::b64(file), data);
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), "Update signature verification failed: the trusted comment does not verify");

    EXPECT_FALSE(update::verify_signature(*key, "%%% not base64 %%%", data));
    // This one decodes, but holds a comment line and no signature.
    EXPECT_FALSE(update::verify_signature(*key, Signer::b64("untrusted comment: x\n"), data));
}

TEST(HostUpdateFeed, RejectsMalformedPublicKeys) {
    // The last two texts use only base64 characters, so they have to be refused for what they
    // decode to.
    for (const char* text : {"", "%%%", "YWJj", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
        EXPECT_FALSE(update::parse_public_key(text)) << text;
    }
}

}  // namespace
}  // namespace corvina
