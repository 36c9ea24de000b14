// The secret-file and secret-key rules shared by the workspace archive, the
// Tarnwell server's export and its published bundles.
#include "util/secret_files.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

TEST(SecretFiles, NamesThatNeverLeaveTheMachine) {
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {
        // environment files
        {".env", true}, {".env.local", true}, {".ENV.production", true}, {"prod.env", true}, {"Staging.ENV", true},
        {".envrc", false}, {"envfile", false}, {"env", false}, {"environment.md", false},
        // credentials files
        {"credentials.json", true}, {"CREDENTIALS.YAML", true}, {"credentials.yml", true},
        {"credentials.json.bak", false}, {"credentials.txt", false},
        // keys and certificates
        {"server.key", true}, {"cert.pem", true}, {"a.p12", true}, {"a.PFX", true}, {"a.\u212Aey", true},
        {"key", false}, {"a.pem.txt", false}, {"keys.md", false},
        // private SSH keys, not their public halves
        {"id_rsa", true}, {"id_ed25519", true}, {"ID_ECDSA", true}, {"id_rsa.pub", false}, {"id_ed25519.PUB", false},
        {"idea.md", false}, {"my_id_rsa.txt", false},
        // login files
        {".npmrc", true}, {".netrc", true}, {".NPMRC", true}, {"npmrc", false}, {".npmrc.md", false},
        {"", false}, {"SKILL.md", false}, {"opencode.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_secret_file_name(c.name), c.secret) << c.name;
}

TEST(SecretFiles, SecretValuesAreFoundAndDropped) {
    for (const char* key : {"apiKey", "API_KEY", "token", "botToken", "Authorization", "headers", "environment", "private-key",
                            "client_secret", "password", "Cookie", "credentials"}) {
        EXPECT_TRUE(is_secret_key_name(key)) << key;
    }
    for (const char* key : {"model", "url", "command", "enabled", "type", "keys", "auth"}) EXPECT_FALSE(is_secret_key_name(key)) << key;

    auto config = nlohmann::ordered_json::parse(R"({
        "model": "p/m",
        "provider": {"p": {"options": {"apiKey": "sk-1", "baseURL": "http://x"}}},
        "mcp": {"gh": {"type": "remote", "headers": {"Authorization": "Bearer k"}},
                "local": {"type": "local", "command": ["x"], "environment": {"API_KEY": "k2"}},
                "off": {"type": "remote", "headers": null, "token": false}},
        "list": [{"password": "p"}]
    })");
    auto copy = config;
    auto found = secret_values(copy, "opencode", false);
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opencode.provider.p.options.apiKey", "opencode.mcp.gh.headers",
                                               "opencode.mcp.local.environment", "opencode.list.0.password"}));
    EXPECT_EQ(found[1].key, "headers");
    EXPECT_EQ(copy, config) << "without drop nothing changes";

    secret_values(copy, "opencode", true);
    EXPECT_EQ(copy.dump().find("sk-1"), std::string::npos);
    EXPECT_EQ(copy.dump().find("Bearer"), std::string::npos);
    EXPECT_EQ(copy.dump().find("k2"), std::string::npos);
    EXPECT_EQ(copy["provider"]["p"]["options"]["baseURL"], "http://x");
    EXPECT_EQ(copy["mcp"]["local"]["command"], nlohmann::ordered_json::array({"x"}));
    EXPECT_TRUE(copy["mcp"]["off"].contains("headers")) << "null and false hold no secret";
    EXPECT_TRUE(secret_values(copy, "opencode", false).empty());
}

}  // namespace
}  // namespace corvina
