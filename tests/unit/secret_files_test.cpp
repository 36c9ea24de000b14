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

TEST(SecretFiles, CredentialFilesByPath) {
    struct Case {
        const char* path;
        bool secret;
    };
    const Case cases[] = {
        // package-manager, git and network logins
        {".git-credentials", true}, {".pypirc", true}, {".opencode/.npmrc", true}, {"_netrc", true}, {".yarnrc.yml", true},
        {".vault-token", true}, {".pgpass", true}, {"composer/auth.json", true}, {"agents/auth.md", false},
        // cloud, container and cluster credentials, by their folder
        {".aws/credentials", true}, {"x\\.aws\\credentials", true}, {".AWS/Credentials", true}, {".aws/config", false},
        {"credentials", false}, {"aws/credentials.md", false},
        {".docker/config.json", true}, {".docker/daemon.json", false}, {"config.json", false},
        {".kube/config", true}, {"kubeconfig", true}, {".kube/cache/discovery.json", false},
        {"gcloud/application_default_credentials.json", true}, {"gcloud/credentials.db", true},
        {"gcloud/legacy_credentials/me@example.com/adc.json", true}, {"gcloud/configurations/config_default", false},
        {".gem/credentials", true}, {".cargo/credentials", true}, {".cargo/credentials.toml", true}, {".cargo/config.toml", false},
        // keystores and keys
        {"release.jks", true}, {"app.keystore", true}, {"secring.gpg", true}, {"putty.ppk", true}, {"vault.kdbx", true},
        {"public.asc", false},
        // SSH and PGP folders
        {".ssh/deploy_key", true}, {".ssh/id_ed25519", true}, {"identity", true}, {".ssh/id_ed25519.pub", false},
        {".ssh/known_hosts", false}, {".ssh/authorized_keys", false}, {".ssh/config", false},
        {".gnupg/private-keys-v1.d/AB12.key", true}, {".gnupg/pubring.kbx", true},
        // environment files in folders
        {"deploy/.env.production", true}, {"svc/prod.env", true}, {".envrc", false},
        {"", false}, {"/", false}, {"agents/helper.md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(secret_path_reason(c.path).has_value(), c.secret) << c.path;
    EXPECT_EQ(*secret_path_reason(".aws/credentials"), "凭据文件");
}

TEST(SecretFiles, KeysAndTokensInsideFiles) {
    const std::string run36 = "0123456789abcdefghijABCDEFGHIJklmnop";
    struct Case {
        std::string content;
        const char* reason;  // none: nullptr
    };
    const Case cases[] = {
        {"x\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n", "私钥"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----", "私钥"},
        {"-----BEGIN PRIVATE KEY-----", "私钥"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "私钥"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----", "私钥"},
        {"-----BEGIN PUBLIC KEY-----\n-----BEGIN CERTIFICATE-----", nullptr},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----", nullptr},
        {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n", "AWS 访问密钥"},
        {"AKIAIOSFODNN7EXAMPLEX", nullptr},
        {"XAKIAIOSFODNN7EXAMPLE", nullptr},
        {"token: ghp_" + run36, "GitHub 令牌"},
        {"ghp_" + run36.substr(1), nullptr},
        {"github_pat_11ABCDEFG0123456789_abcdefghij", "GitHub 令牌"},
        {"glpat-abcdEFGH1234ijklMNOP", "GitLab 令牌"},
        {"SLACK=xoxb-1234567890-abcdefghij", "Slack 令牌"},
        {"OPENAI_API_KEY=sk-proj-abc123DEF456ghi789JKL0", "API 密钥"},
        {"the risk-assessment-document-number-2024", nullptr},
        {"sk-short1", nullptr},
        {"sk-only-words-without-any-digits-here", nullptr},
        {"//registry.npmjs.org/:_authToken=npm_" + run36, "npm 令牌"},
        {"key=AIzaSyA1234567890abcdefghijklmnopqrstuv", "Google API 密钥"},
        {"key=AIzaSyA1234567890abcdefghijklmnopqrstu", nullptr},
        {"# just notes about keys and tokens", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto reason = secret_content_reason(c.content);
        if (c.reason) {
            EXPECT_EQ(reason.value_or("<none>"), c.reason) << c.content;
        } else {
            EXPECT_FALSE(reason) << c.content << " -> " << *reason;
        }
    }
    EXPECT_EQ(secret_file_reason("notes/readme.md", "-----BEGIN EC PRIVATE KEY-----").value_or(""), "私钥");
    EXPECT_EQ(secret_file_reason(".pypirc", "").value_or(""), "凭据文件");
    EXPECT_FALSE(secret_file_reason("agents/a.md", "an agent"));
}

TEST(SecretFiles, SecretValuesUnderOtherNames) {
    auto config = nlohmann::ordered_json::parse(R"({
        "mcp": {
            "remote": {"type": "remote", "url": "https://mcp.example.com/sse?api_key=CANARY1&region=eu&sig=CANARY2"},
            "plain": {"type": "remote", "url": "https://mcp.example.com/sse?region=eu"},
            "local": {"type": "local",
                      "command": ["npx", "srv", "--api-key", "CANARY3", "--token=CANARY4", "--port", "8080", "API_TOKEN=CANARY5", "-v"]},
            "flagLast": {"type": "local", "command": ["srv", "--password"]}
        },
        "description": "built with AKIAIOSFODNN7EXAMPLE",
        "agent": {"a": {"prompt": "Use --key wisely"}}
    })");
    auto copy = config;
    auto found = secret_values(copy, "opencode", false);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : found) got.emplace_back(f.path, f.key);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"opencode.mcp.remote.url?api_key", "api_key"},
                       {"opencode.mcp.remote.url?sig", "sig"},
                       {"opencode.mcp.local.command --api-key", "--api-key"},
                       {"opencode.mcp.local.command --token", "--token"},
                       {"opencode.mcp.local.command API_TOKEN", "API_TOKEN"},
                       {"opencode.description", "AWS 访问密钥"},
                   }));
    EXPECT_EQ(copy, config) << "without drop nothing changes";

    secret_values(copy, "opencode", true);
    EXPECT_EQ(copy.dump().find("CANARY"), std::string::npos) << copy.dump();
    EXPECT_EQ(copy.dump().find("AKIA"), std::string::npos) << copy.dump();
    EXPECT_EQ(copy["mcp"]["remote"]["url"], "https://mcp.example.com/sse?region=eu");
    EXPECT_EQ(copy["mcp"]["plain"], config["mcp"]["plain"]);
    EXPECT_EQ(copy["mcp"]["local"]["command"], nlohmann::ordered_json::parse(R"(["npx", "srv", "--port", "8080", "-v"])"));
    EXPECT_EQ(copy["mcp"]["flagLast"], config["mcp"]["flagLast"]) << "a flag without a value carries nothing";
    EXPECT_EQ(copy["agent"], config["agent"]);
    EXPECT_TRUE(secret_values(copy, "opencode", false).empty());
}

TEST(SecretFiles, SecretTextIsRemovedKeepingTheRest) {
    const std::string text =
        "{\n"
        "  // my model\n"
        "  \"model\": \"p/m\",\n"
        "  // \"apiKey\": \"CANARY1\",\n"
        "  \"mcp\": {\n"
        "    \"remote\": { \"type\": \"remote\", \"url\": \"https://x/sse?token=CANARY2\" }, /* password = CANARY3 */\n"
        "    \"local\": {\n"
        "      \"type\": \"local\",\n"
        "      \"command\": [\"srv\", \"--api-key\", \"CANARY4\", \"--verbose\"],\n"
        "      \"environment\": { \"K\": \"CANARY5\" }, // the url is http://example.com\n"
        "    },\n"
        "  },\n"
        "}\n";
    auto kept = secret_values_in_text(text, "opencode", false);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->text, text);
    std::vector<std::string> paths;
    for (const auto& f : kept->found) paths.push_back(f.path);
    const std::vector<std::string> expected{"opencode 第 4 行注释", "opencode 第 6 行注释", "opencode.mcp.remote.url?token",
                                            "opencode.mcp.local.command --api-key", "opencode.mcp.local.environment"};
    EXPECT_EQ(paths, expected);

    auto dropped = secret_values_in_text(text, "opencode", true);
    ASSERT_TRUE(dropped) << dropped.error();
    paths.clear();
    for (const auto& f : dropped->found) paths.push_back(f.path);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(dropped->text,
              "{\n"
              "  // my model\n"
              "  \"model\": \"p/m\",\n"
              "  \"mcp\": {\n"
              "    \"remote\": { \"type\": \"remote\", \"url\": \"https://x/sse\" },\n"
              "    \"local\": {\n"
              "      \"type\": \"local\",\n"
              "      \"command\": [\"srv\", \"--verbose\"],\n"
              "    },\n"
              "  },\n"
              "}\n");
    EXPECT_FALSE(secret_values_in_text("{ \"apiKey\": ", "opencode", true)) << "text that is no JSON5 is an error";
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
