// The pure rules of detached hosts and the probe: container names for run
// ids, which run ids may reach a command line, redaction of progress
// payloads and of Docker's own output, and the probe's output cut.
#include "orchestrator/detached.h"
#include "orchestrator/probe.h"

#include <gtest/gtest.h>

namespace corvina::orchestrator {
namespace {

// At most 24 characters of the run id follow the fixed prefix. Letters, digits, dots, underscores
// and dashes stay, and every other character becomes one dash, counted by character and not by
// byte: the accented letter and the two Chinese characters give three dashes, which with the id's
// own dash makes four.
TEST(DetachedHost, ContainerNameForRun) {
    struct Case {
        std::string run_id, want;
    };
    std::vector<Case> cases = {
        {"sandbox-lq2x9k3m-ab12cd", "tarnwell-orchestrator-sandbox-lq2x9k3m-ab12cd"},
        {"a/b c", "tarnwell-orchestrator-a-b-c"},
        {"3f2b8c1e-9d4a-4b7e-8f00-123456789abc", "tarnwell-orchestrator-3f2b8c1e-9d4a-4b7e-8f00-"},
        {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC", "tarnwell-orchestrator-caf--"
                                                 "--"},
        {"probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc", "tarnwell-orchestrator-probe-3f2b8c1e-9d4a-4b7e"},
        {"x.y_z", "tarnwell-orchestrator-x.y_z"},
    };
    for (const auto& c : cases) EXPECT_EQ(sandbox_container_name_for_run(c.run_id), c.want) << c.run_id;
    // Six characters of "probe-" and 36 of the UUID. The id is well over the 24 that are kept, so
    // its row above does test the cut.
    EXPECT_EQ(std::string("probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc").size(), 42u);
}

// An accepted id is not empty, holds only ASCII letters, digits, dots, underscores and dashes, and
// does not start with a dash, since a program would read "-rf" as options. This is stricter than
// the container name, which turns other characters into dashes, and an id longer than the name
// keeps is still accepted.
TEST(DetachedHost, RunIdsThatMayReachACommandLine) {
    struct Case {
        std::string run_id;
        bool ok;
    };
    std::vector<Case> cases = {
        {"sandbox-lq2x9k3m-ab12cd", true}, {"probe-3f2b8c1e-9d4a-4b7e-8f00-123456789abc", true},
        {"a.b_c-1", true},                 {"-rf", false},
        {"a/b c", false},                  {"a b", false},
        {"caf\xC3\xA9", false},            {"", false},
        {"x;rm", false},                   {"--sandbox", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_run_id(c.run_id), c.ok) << c.run_id;
}

// The key decides, not the value. Spaces around a key are ignored, so "token " is matched, but
// "Tarnwell_Token" in mixed case is not. An object under a secret key is replaced whole, so "deep"
// vanishes with it, while other objects and arrays are walked and keep their remaining members.
TEST(DetachedHost, RedactsSecretLookingKeysAtAnyDepth) {
    json payload = {{"hostToken", "h"},
                    {"list", json::array({json{{"Authorization", "Bearer x"}, {"keep", 1}}})},
                    {"TARNWELL_HOST_TOKEN", "t"},
                    {"OPENCODE_ENABLE_EXA", "1"},
                    {"token ", "spaced"},
                    {"Tarnwell_Token", "kept"},
                    {"nested", {{"password", {{"deep", "x"}}}, {"OPENCODE_SERVER_USERNAME", "u"}}},
                    {"VEX_API_TOKEN", "v"},
                    {"elapsedMs", 5}};
    json want = {{"hostToken", "[REDACTED]"},
                 {"list", json::array({json{{"Authorization", "[REDACTED]"}, {"keep", 1}}})},
                 {"TARNWELL_HOST_TOKEN", "[REDACTED]"},
                 {"OPENCODE_ENABLE_EXA", "1"},
                 {"token ", "[REDACTED]"},
                 {"Tarnwell_Token", "kept"},
                 {"nested", {{"password", "[REDACTED]"}, {"OPENCODE_SERVER_USERNAME", "[REDACTED]"}}},
                 {"VEX_API_TOKEN", "[REDACTED]"},
                 {"elapsedMs", 5}};
    EXPECT_EQ(redact_sensitive_json(payload), want);
    // An array under a secret key is replaced as a whole.
    EXPECT_EQ(redact_sensitive_json(json{{"token", json::array({"a", "b"})}}), json({{"token", "[REDACTED]"}}));
    // A bare string has no key to judge it by and comes back unchanged.
    EXPECT_EQ(redact_sensitive_json(json("plain")), json("plain"));
}

// The sample carries secrets in two shapes: NAME=value texts inside the Env list, and a value
// under a secret key in Labels. The first needs the text rule applied to strings within the
// document, the second needs the key rule, and both have to work on one answer.
TEST(SandboxProbe, DockerOutputLosesSecretsBeforeThePage) {
    std::string inspect =
        R"([{"Name":"/tarnwell-orchestrator-x","Config":{"Env":["TARNWELL_TOKEN=abc","PATH=/usr/bin","TARNWELL_HOST_TOKEN=def"]},)"
        R"("Labels":{"hostToken":"ghi"}}])";
    std::string out = redact_docker_text(inspect);
    for (const char* secret : {"abc", "def", "ghi"}) EXPECT_EQ(out.find(secret), std::string::npos) << out;
    // The name stays readable and only the value is replaced, so one can still see which variables
    // were set.
    EXPECT_NE(out.find("TARNWELL_TOKEN=[REDACTED]"), std::string::npos) << out;
    EXPECT_NE(out.find("PATH=/usr/bin"), std::string::npos) << out;
    // A log line is not JSON, so the text rule alone works on it and leaves the time, the other
    // words and the line end as they were.
    std::string logs = "2026-01-01T00:00:00Z starting with OPENCODE_SERVER_PASSWORD=s3cret and MODE=fast\n";
    EXPECT_EQ(redact_docker_text(logs),
              "2026-01-01T00:00:00Z starting with OPENCODE_SERVER_PASSWORD=[REDACTED] and MODE=fast\n");
}

// Docker's answer is redacted as a document while it nests no deeper than the
// readers allow; deeper, it is shown as nothing but a note (a key-named secret
// inside would pass the text redaction), and the process lives on.
TEST(SandboxProbe, DeeplyNestedDockerAnswersAreNotWalked) {
    // The object and its Env list are the innermost two levels.
    auto inspect_at = [](int depth) {
        std::string out;
        // Counting starts at 2 for the object and its Env list. A depth of 513 therefore adds 511
        // arrays, one level past the limit, and a depth of 2 adds none.
        for (int i = 2; i < depth; ++i) out += "[";
        out += R"({"hostToken":"ghi","Env":["TARNWELL_TOKEN=abc"]})";
        for (int i = 2; i < depth; ++i) out += "]";
        return out;
    };
    const std::string note = "[not shown: JSON nested deeper than 512 levels]";
    const struct {
        int depth;
        bool document;
    } cases[] = {{2, true}, {511, true}, {512, true}, {513, false}, {40000, false}, {400000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        const std::string answer = inspect_at(c.depth);
        const std::string text = redact_docker_text(answer);
        // The same answer is passed as both output and error text, so that neither stream can skip
        // the depth check.
        const auto probe = redact_probe_output({0, answer, answer});
        for (const std::string* out : {&text, &probe.out, &probe.err}) {
            EXPECT_EQ(out->find("ghi"), std::string::npos);
            EXPECT_EQ(out->find("abc"), std::string::npos);
            // The whole text has to equal the note: no bracket or piece of the answer may stand
            // beside it.
            if (!c.document) EXPECT_EQ(*out, note);
        }
        // The probe's copy is cut long before the innermost level.
        if (c.document) EXPECT_NE(text.find("TARNWELL_TOKEN=[REDACTED]"), std::string::npos) << text.substr(0, 200);
    }
}

// A deterministic base64 text of `length` characters, '+' and '/' included.
std::string base64_blob(size_t length) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The start value is fixed, so each run tests the same text. The unsigned product wraps around
    // by definition, which the generator relies on.
    uint32_t x = 12345;
    while (out.size() < length) {
        x = x * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so higher bits choose the
        // character. The remainder is 0 to 63 and stays within the 64 characters of the alphabet.
        out.push_back(alphabet[(x >> 16) % 64]);
    }
    return out;
}

// Each row gives a text and its exact result, so a change to anything besides a secret value fails
// too. Whole names are compared: "x_token" stays although "token" is a key. A value ends at white
// space, a comma or a semicolon, and that separator is kept.
TEST(SandboxProbe, TextRedactionTable) {
    std::string many;
    // Ten thousand harmless pairs come before the single secret on the same line, so the search
    // has to get through all of them and still replace the last.
    for (int i = 0; i < 10000; ++i) many += "k" + std::to_string(i) + "=v ";
    // Used both as a harmless value and as the secret itself. As the secret it is followed by
    // "==", which has to vanish with it, since "=" does not end a value.
    const std::string blob = base64_blob(60000);
    struct Case {
        const char* name;
        std::string in, want;
    };
    std::vector<Case> cases = {
        {"plain text", "nothing to hide here\n", "nothing to hide here\n"},
        {"env lines", "TARNWELL_TOKEN=abc PATH=/usr/bin\nTARNWELL_HOST_TOKEN=def\n",
         "TARNWELL_TOKEN=[REDACTED] PATH=/usr/bin\nTARNWELL_HOST_TOKEN=[REDACTED]\n"},
        {"exact keys in any case", "token=1 Password=2 hostToken=3 x_token=4",
         "token=[REDACTED] Password=[REDACTED] hostToken=[REDACTED] x_token=4"},
        {"value ends at separators", "VEX_API_TOKEN=a,b OPENCODE_SERVER_PASSWORD=c;d TARNWELL_TOKEN=e\tf",
         "VEX_API_TOKEN=[REDACTED],b OPENCODE_SERVER_PASSWORD=[REDACTED];d TARNWELL_TOKEN=[REDACTED]\tf"},
        // A quoted value is not a value: the quote ends it before it starts.
        {"quoted value", "password='y' Authorization=\"Bearer z\"",
         "password=[REDACTED]'y' Authorization=[REDACTED]\"Bearer z\""},
        {"value holding '='", "OPENCODE_SERVER_PASSWORD=s3=cret MODE=fast",
         "OPENCODE_SERVER_PASSWORD=[REDACTED] MODE=fast"},
        {"key inside another's value", "a=TARNWELL_TOKEN=abc", "a=TARNWELL_TOKEN=abc"},
        {"name after a digit or a dot", "9TOKEN=1 x.TARNWELL_HOST_TOKEN=q 123=456",
         "9TOKEN=[REDACTED] x.TARNWELL_HOST_TOKEN=[REDACTED] 123=456"},
        {"empty value at the end", "TOKEN=", "TOKEN=[REDACTED]"},
        {"UTF-8 around and inside", "\xE5\xAF\x86 VEX_API_TOKEN=\xE6\x97\xA5\xE6\x9C\xAC end",
         "\xE5\xAF\x86 VEX_API_TOKEN=[REDACTED] end"},
        {"long line of pairs", many + "TARNWELL_TOKEN=z", many + "TARNWELL_TOKEN=[REDACTED]"},
        {"one 60000-character word", std::string(60000, 'x'), std::string(60000, 'x')},
        {"60000-character token", "blob=" + blob + " TARNWELL_TOKEN=secret\n",
         "blob=" + blob + " TARNWELL_TOKEN=[REDACTED]\n"},
        {"60000-character secret", "TARNWELL_TOKEN=" + blob + "==", "TARNWELL_TOKEN=[REDACTED]"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_docker_text(c.in), c.want) << c.name;
}

TEST(SandboxProbe, LongOutputsAreCutThenRedacted) {
    const std::string blob = base64_blob(60000);
    auto logs = redact_probe_output({0, "2026-01-01T00:00:00Z blob=" + blob + " TARNWELL_TOKEN=secret\n", ""});
    // The time with its space takes 21 bytes and "blob=" takes 5, which leaves 47974 of the 48000
    // for the blob. The token comes after the cut and is gone with the rest.
    EXPECT_EQ(logs.out, "2026-01-01T00:00:00Z blob=" + blob.substr(0, 48000 - 26) + "...[truncated]");
    // A secret value that the cut runs through is still gone, and the mark stays.
    std::string straddling = std::string(47990, 'a') + " TOKEN=abcdefghijklmnop";
    auto cut = redact_probe_output({0, straddling, "OPENCODE_SERVER_PASSWORD=pw"});
    // The limit is measured on the redacted text: 47990 letters and the 7 characters of " TOKEN="
    // leave room for 3, so the replacement itself is cut to "[RE".
    EXPECT_EQ(cut.out, std::string(47990, 'a') + " TOKEN=[RE...[truncated]");
    EXPECT_EQ(cut.err, "OPENCODE_SERVER_PASSWORD=[REDACTED]");
    // Unredacted, the 48000 bytes would end exactly after "abc", so this shows that the start of a
    // long secret does not survive at the cut either.
    auto secret_at_end = redact_probe_output({0, std::string(47990, 'a') + " TOKEN=abc" + blob, ""});
    EXPECT_EQ(secret_at_end.out.find("abc"), std::string::npos);
    EXPECT_TRUE(secret_at_end.out.ends_with("...[truncated]")) << secret_at_end.out.substr(47980);
    // An inspection document longer than the cut is still redacted by key.
    json inspect = json::array({json{{"Config", {{"Env", json::array({"TARNWELL_TOKEN=abc"})}, {"Labels", {{"hostToken", "ghi"}}}}},
                                     {"Zdata", blob}}});
    // Config stands before the long Zdata, so both secrets lie in the part that is kept. The value
    // "ghi" is known as a secret only by its key, and a document already cut at 48000 bytes could
    // no longer be parsed to find that key.
    auto doc = redact_probe_output({0, inspect.dump(), ""});
    EXPECT_EQ(doc.out.size(), 48000u + std::string("...[truncated]").size());
    EXPECT_EQ(doc.out.find("abc"), std::string::npos);
    EXPECT_EQ(doc.out.find("ghi"), std::string::npos);
    EXPECT_NE(doc.out.find("TARNWELL_TOKEN=[REDACTED]"), std::string::npos);
    // The exit status passes through unchanged. White space at both ends is removed, and an output
    // of nothing else becomes empty, without the truncation mark.
    auto small = redact_probe_output({3, "  TARNWELL_TOKEN=abc  \n", " \n"});
    EXPECT_EQ(small.status, 3);
    EXPECT_EQ(small.out, "TARNWELL_TOKEN=[REDACTED]");
    EXPECT_EQ(small.err, "");
}

TEST(SandboxProbe, OutputsAreCutAt48000Bytes) {
    std::string chinese;
    while (chinese.size() < 60000) chinese += "\xE6\x97\xA5";  // three bytes each
    // The spaces in front are removed before counting, or the first 48000 bytes would hold only
    // 47998 letters. The Chinese text is cut after 48000 / 3 = 16000 whole characters, so no
    // character is split here.
    CommandOutputRecord r{1, "  " + std::string(60000, 'a') + "\n", chinese};
    auto cut = cut_probe_output(r);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, std::string(48000, 'a') + "...[truncated]");
    EXPECT_EQ(cut.err.size(), 48000u + std::string("...[truncated]").size());
    EXPECT_EQ(cut.err.substr(0, 48000), chinese.substr(0, 48000));
    auto small = cut_probe_output({0, " ok \n", ""});
    EXPECT_EQ(small.out, "ok");
}

// Without Docker the three sandbox keys are left out entirely. A missing owner token is different:
// its key stays, with null as the value, so a reader always finds it.
TEST(DetachedHost, AnswerLeavesSandboxKeysOutWithoutDocker) {
    DetachedHostInfo plain{"http://127.0.0.1:5", "t", std::nullopt, "h", 5, {}, {}, {}};
    json j = plain.to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The vectors are compared in sequence, so the order of the keys in the answer is checked as
    // well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"tarnwellUrl", "token", "ownerToken", "hostToken", "port"}));
    EXPECT_TRUE(j["ownerToken"].is_null());
    DetachedHostInfo docker{"u", "t", "o", "h", 5, "docker", "r", "tarnwell-orchestrator-r"};
    EXPECT_EQ(docker.to_json()["sandboxContainerName"], "tarnwell-orchestrator-r");
}

}  // namespace
}  // namespace corvina::orchestrator
