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
        {"credentials.txt", false},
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

TEST(SecretFiles, CommonSecretFilesAndTheirCopies) {
    struct Case {
        const char* path;
        bool secret;
    };
    const Case cases[] = {
        // secret stores, infrastructure state, application settings holding passwords
        {"secrets.yaml", true}, {"deploy/app-secrets.json", true}, {"client_secret_123.apps.googleusercontent.com.json", true},
        {"prod.tfvars", true}, {"prod.auto.tfvars.json", true}, {"terraform.tfstate", true}, {"terraform.tfstate.backup", true},
        {"wp-config.php", true}, {".my.cnf", true}, {".yarnrc", true},
        {"secrets.md", false}, {"secret-santa.md", false}, {"tfvars.md", false}, {"config.php", false},
        // shell and tool histories
        {".bash_history", true}, {".zsh_history", true}, {"fish_history", true}, {".python_history", true},
        {".psql_history", true}, {".lesshst", true}, {"history.md", false}, {"chat_history.md", false},
        // editor and backup copies of a secret file
        {".env~", true}, {".npmrc.bak", true}, {"credentials.json.bak", true}, {"server.key.orig", true}, {"#.env#", true},
        {".#.env", true}, {".env.local.swp", true}, {"id_rsa.old", true}, {"deploy copy.pem", true}, {"credentials (2).json", true},
        {".pypirc.~3~", true}, {".npmrc~.bak", true},
        {"notes.bak", false}, {"README.md~", false}, {"opencode.json.orig", false}, {"agents (2).md", false},
        // names that read as a secret file's once the invisible ends are gone
        {".env ", true}, {" .npmrc", true}, {".env\xC2\xA0", true}, {".env.", true}, {".env\xE2\x80\x8B", true},
        {"cfg/.aws/credentials ", true},
        // folders of tools that keep logins
        {"gh/hosts.yml", true}, {".m2/settings-security.xml", true}, {".gradle/gradle.properties", true},
        {".password-store/mail.gpg", true}, {"gradle.properties", false}, {"hosts.yml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(secret_path_reason(c.path).has_value(), c.secret) << '"' << c.path << '"';
    EXPECT_EQ(secret_path_reason("terraform.tfstate").value_or(""), "Terraform 变量或状态");
    EXPECT_EQ(secret_path_reason(".zsh_history").value_or(""), "命令历史");
}

TEST(SecretFiles, SecretValuesInsideFilesOfAnyName) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
    struct Case {
        std::string content;
        bool secret;
    };
    const Case cases[] = {
        // token shapes public scanners know
        {"STRIPE=sk_live_51HxExampleExampleExample12345", true},
        {"rk_live_0123456789abcdefghijKLMN", true},
        {"Authorization header: " + jwt, true},
        {"webhook https://hooks.slack.com/services/T0123ABCD/B0123ABCD/abcdefghij0123456789ABCD", true},
        {"https://discord.com/api/webhooks/123456789012345678/abcdefghijklmnopqrstuvwxyz0123", true},
        {"hf_abcdefghijklmnopqrstuvwxyz0123456789", true},
        {"client GOCSPX-abcdefghij0123456789ABCDEFGH", true},
        // issued without a digit: Hugging Face tokens are letters only, a
        // random client secret may happen to hold none
        {"huggingface-cli login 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", true},
        {"client GOCSPX-abcdefghijKLMNOPQRSTuvwxyz_-AB", true},
        {"see hf_hub_download and GOCSPX-example in the docs", false},
        {"glptt-0123456789abcdefghij", true},
        {"bot 1234567890:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw0", true},
        // assignments with a real value
        {"{ \"user\": \"app\", \"password\": \"hunter2\" }", true},
        {"{\"type\": \"service_account\", \"project_id\": \"p\", \"private_key_id\": \"k\"}", true},
        {"export DB_PASSWORD=hunter2\n", true},
        {"API_KEY=abc123xyz", true},
        {"db:\n  password: hunter2\n", true},
        {"curl -H \"Authorization: Bearer abc123xyz\" https://api.example.com", true},
        {"DATABASE_URL=postgres://app:s3cret@db:5432/app", true},
        {"fetch https://api.example.com/v1?api_key=abc123&q=1", true},
        // placeholders, references and prose
        {"{ \"password\": \"\" }", false},
        {"{ \"apiKey\": \"{env:OPENAI_API_KEY}\" }", false},
        {"API_KEY=$API_KEY\nTOKEN=${TOKEN}\nSECRET=<your secret>\n", false},
        {"token: the GitHub token to use\npassword: pick a long one\n", false},
        {"{ \"maxTokens\": \"4096\", \"tokenUrl\": \"https://x/token\" }", false},
        {"curl -H \"Authorization: Bearer $TOKEN\" https://api.example.com", false},
        {"pass --token to the command; see https://example.com/docs", false},
        {"https://user@example.com/repo.git and https://example.com/a?page=2", false},
        {"eyJhbGciOi.short", false},
        {"the history of keys", false},
    };
    for (const auto& c : cases) {
        auto reason = secret_content_reason(c.content);
        EXPECT_EQ(reason.has_value(), c.secret) << c.content << " -> " << reason.value_or("<none>");
    }
    EXPECT_EQ(secret_content_reason("x sk_live_51HxExampleExampleExample12345").value_or(""), "Stripe 密钥");
    EXPECT_EQ(secret_content_reason(jwt).value_or(""), "JWT 令牌");
    EXPECT_EQ(secret_content_reason("{\"password\": \"hunter2\"}").value_or(""), "密码或密钥赋值（password）");
}

// What a configuration value becomes when its secrets are replaced: every
// command keeps its words, only the secret part of one changes.
TEST(SecretFiles, CommandsKeepTheirShape) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> redacted;
        std::string reported;  // one of the paths the warning names
    };
    const std::string R = std::string(kSecretPlaceholder);
    const Case cases[] = {
        {"a variable set in a shell line", {"sh", "-c", "API_TOKEN=V1 ./run"}, {"sh", "-c", "API_TOKEN=" + R + " ./run"}, "c API_TOKEN"},
        {"docker's -e", {"docker", "run", "-e", "TOKEN=V2", "img"}, {"docker", "run", "-e", "TOKEN=" + R, "img"}, "c TOKEN"},
        {"a header argument",
         {"npx", "mcp-remote", "https://x/sse", "--header", "Authorization: Bearer V3"},
         {"npx", "mcp-remote", "https://x/sse", "--header", "Authorization: Bearer " + R},
         "c Authorization"},
        {"a header inside a shell line",
         {"sh", "-c", "curl -H 'X-Api-Key: V4' https://x"},
         {"sh", "-c", "curl -H 'X-Api-Key: " + R + "' https://x"},
         "c X-Api-Key"},
        {"a URL's password", {"psql", "postgres://app:V5@db:5432/app"}, {"psql", "postgres://app:" + R + "@db:5432/app"}, "c 密码"},
        {"a signed URL",
         {"curl", "https://b.s3.amazonaws.com/o?X-Amz-Credential=V6a&X-Amz-Date=20240101&X-Amz-Signature=V6"},
         {"curl", "https://b.s3.amazonaws.com/o?X-Amz-Credential=" + R + "&X-Amz-Date=20240101&X-Amz-Signature=" + R},
         "c.1?X-Amz-Signature"},
        {"a flag and its value", {"srv", "--api-key", "V7", "--port", "80"}, {"srv", "--api-key", R, "--port", "80"}, "c --api-key"},
        {"a flag with =", {"srv", "--token=V8", "-v"}, {"srv", "--token=" + R, "-v"}, "c --token"},
        {"curl's user", {"curl", "-u", "me:V9", "https://x"}, {"curl", "-u", "me:" + R, "https://x"}, "c -u"},
        {"a flag inside a shell line",
         {"sh", "-c", "srv --password V10 --verbose"},
         {"sh", "-c", "srv --password " + R + " --verbose"},
         "c --password"},
        {"a database URL in a variable",
         {"env", "DATABASE_URL=mysql://root:V11@localhost/db", "app"},
         {"env", "DATABASE_URL=mysql://root:" + R + "@localhost/db", "app"},
         "c 密码"},
        {"a token in a word", {"gh", "auth", "ghp_0123456789abcdefghijABCDEFGHIJklmnopV"}, {"gh", "auth", R}, "c.2"},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json value = {{"c", c.command}};
        auto found = secret_values(value, "", true);
        EXPECT_EQ(value["c"].get<std::vector<std::string>>(), c.redacted) << c.name;
        bool named = false;
        for (const auto& f : found) named = named || f.path == "." + c.reported;
        EXPECT_TRUE(named) << c.name << ": " << c.reported << " not among " << nlohmann::json(found.size());
        EXPECT_TRUE(secret_values(value, "", false).empty()) << c.name << ": the placeholder is no secret";
    }
    // References and placeholders name no secret of this machine.
    nlohmann::ordered_json kept = {{"c", {"srv", "--token={env:T}", "--api-key", "$KEY", "API_TOKEN=${T}"}}};
    auto before = kept;
    EXPECT_TRUE(secret_values(kept, "", true).empty());
    EXPECT_EQ(kept, before);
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
        "lsp": {"ts": {"command": ["tsls"], "env": {"TS_API_KEY": "CANARY6", "LOG_LEVEL": "debug"}}},
        "description": "built with AKIAIOSFODNN7EXAMPLE",
        "agent": {"a": {"prompt": "Use --key wisely", "maxTokens": 4096}}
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
                       {"opencode.lsp.ts.env.TS_API_KEY", "TS_API_KEY"},
                       {"opencode.description", "AWS 访问密钥"},
                   }));
    EXPECT_EQ(copy, config) << "without redact nothing changes";

    secret_values(copy, "opencode", true);
    EXPECT_EQ(copy.dump().find("CANARY"), std::string::npos) << copy.dump();
    EXPECT_EQ(copy.dump().find("AKIA"), std::string::npos) << copy.dump();
    EXPECT_EQ(copy["mcp"]["remote"]["url"], "https://mcp.example.com/sse?api_key=[REDACTED]&region=eu&sig=[REDACTED]");
    EXPECT_EQ(copy["mcp"]["plain"], config["mcp"]["plain"]);
    EXPECT_EQ(copy["mcp"]["local"]["command"],
              nlohmann::ordered_json::parse(R"(["npx", "srv", "--api-key", "[REDACTED]", "--token=[REDACTED]", "--port", "8080",
                                                "API_TOKEN=[REDACTED]", "-v"])"));
    EXPECT_EQ(copy["lsp"]["ts"]["env"], nlohmann::ordered_json::parse(R"({"TS_API_KEY": "[REDACTED]", "LOG_LEVEL": "debug"})"));
    EXPECT_EQ(copy["description"], "built with [REDACTED]");
    EXPECT_EQ(copy["mcp"]["flagLast"], config["mcp"]["flagLast"]) << "a flag without a value carries nothing";
    EXPECT_EQ(copy["agent"], config["agent"]);
    EXPECT_TRUE(secret_values(copy, "opencode", false).empty());
}

TEST(SecretFiles, SecretTextIsReplacedKeepingTheRest) {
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
        "      \"environment\": { \"K\": \"v\", \"SERVICE_TOKEN\": 'CANARY5' }, // the url is http://example.com\n"
        "    },\n"
        "  },\n"
        "  // the staging db password is CANARY6\n"
        "}\n";
    auto kept = secret_values_in_text(text, "opencode", false);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->text, text);
    std::vector<std::string> paths;
    for (const auto& f : kept->found) paths.push_back(f.path);
    const std::vector<std::string> expected{"opencode 第 4 行注释",
                                            "opencode 第 6 行注释",
                                            "opencode 第 13 行注释",
                                            "opencode.mcp.remote.url?token",
                                            "opencode.mcp.local.command --api-key",
                                            "opencode.mcp.local.environment.SERVICE_TOKEN"};
    EXPECT_EQ(paths, expected);

    auto redacted = secret_values_in_text(text, "opencode", true);
    ASSERT_TRUE(redacted) << redacted.error();
    paths.clear();
    for (const auto& f : redacted->found) paths.push_back(f.path);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(redacted->text,
              "{\n"
              "  // my model\n"
              "  \"model\": \"p/m\",\n"
              "  // [REDACTED]\n"
              "  \"mcp\": {\n"
              "    \"remote\": { \"type\": \"remote\", \"url\": \"https://x/sse?token=[REDACTED]\" }, /* [REDACTED] */\n"
              "    \"local\": {\n"
              "      \"type\": \"local\",\n"
              "      \"command\": [\"srv\", \"--api-key\", \"[REDACTED]\", \"--verbose\"],\n"
              "      \"environment\": { \"K\": \"v\", \"SERVICE_TOKEN\": \"[REDACTED]\" }, // the url is http://example.com\n"
              "    },\n"
              "  },\n"
              "  // [REDACTED]\n"
              "}\n");
    auto again = secret_values_in_text(redacted->text, "opencode", false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->found.empty()) << again->found.front().path;
    EXPECT_FALSE(secret_values_in_text("{ \"apiKey\": ", "opencode", true)) << "text that is no JSON5 is an error";

    // A file written on another system: byte-order mark, CRLF, bare keys and single quotes stay.
    auto foreign = secret_values_in_text("\xEF\xBB\xBF{\r\n  // pw: CANARY7\r\n  key: 'x', apiKey: 'CANARY8',\r\n}\r\n", "opencode", true);
    ASSERT_TRUE(foreign) << foreign.error();
    EXPECT_EQ(foreign->text, "\xEF\xBB\xBF{\r\n  // [REDACTED]\r\n  key: 'x', apiKey: \"[REDACTED]\",\r\n}\r\n");
}

TEST(SecretFiles, SecretValuesAreFoundAndReplaced) {
    for (const char* key : {"apiKey", "API_KEY", "token", "botToken", "Authorization", "headers", "environment", "env",
                            "private-key", "client_secret", "password", "Cookie", "credentials", "APIKey"}) {
        EXPECT_TRUE(is_secret_key_name(key)) << key;
    }
    for (const char* key : {"model", "url", "command", "enabled", "type", "keys", "auth", "maxTokens", "tokenUrl", "passwordFile",
                            "apiKeyEnv", "tokenizer", "monkey"})
        EXPECT_FALSE(is_secret_key_name(key)) << key;
    for (const char* name : {"STRIPE_KEY", "DB_PASS", "GITHUB_PAT", "X-Amz-Signature", "sig", "api-key", "X-Auth"})
        EXPECT_TRUE(is_secret_param_name(name)) << name;
    for (const char* name : {"MONKEY", "port", "region", "X-Amz-Date", "DATABASE_URL", "KEY_FILE"})
        EXPECT_FALSE(is_secret_param_name(name)) << name;

    auto config = nlohmann::ordered_json::parse(R"({
        "model": "p/m",
        "provider": {"p": {"options": {"apiKey": "sk-1", "baseURL": "http://x", "timeout": 30}}},
        "mcp": {"gh": {"type": "remote", "headers": {"Authorization": "Bearer k", "Accept": "application/json", "X-Tenant": "t1"}},
                "local": {"type": "local", "command": ["x"], "environment": {"API_KEY": "k2", "NODE_ENV": "production"}},
                "off": {"type": "remote", "headers": null, "token": false}},
        "list": [{"password": "p"}],
        "credentials": {"user": "u", "extra": ["a", 1]}
    })");
    auto copy = config;
    auto found = secret_values(copy, "opencode", false);
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opencode.provider.p.options.apiKey", "opencode.mcp.gh.headers.Authorization",
                                               "opencode.mcp.gh.headers.X-Tenant", "opencode.mcp.local.environment.API_KEY",
                                               "opencode.list.0.password", "opencode.credentials.user",
                                               "opencode.credentials.extra.0"}));
    EXPECT_EQ(found[1].key, "Authorization");
    EXPECT_EQ(copy, config) << "without redact nothing changes";

    secret_values(copy, "opencode", true);
    EXPECT_EQ(copy["provider"]["p"]["options"], nlohmann::ordered_json::parse(R"({"apiKey": "[REDACTED]", "baseURL": "http://x", "timeout": 30})"));
    EXPECT_EQ(copy["mcp"]["gh"]["headers"],
              nlohmann::ordered_json::parse(R"({"Authorization": "Bearer [REDACTED]", "Accept": "application/json", "X-Tenant": "[REDACTED]"})"));
    EXPECT_EQ(copy["mcp"]["local"]["environment"], nlohmann::ordered_json::parse(R"({"API_KEY": "[REDACTED]", "NODE_ENV": "production"})"));
    EXPECT_EQ(copy["mcp"]["local"]["command"], nlohmann::ordered_json::array({"x"}));
    EXPECT_EQ(copy["mcp"]["off"], config["mcp"]["off"]) << "null and false hold no secret";
    EXPECT_EQ(copy["credentials"], nlohmann::ordered_json::parse(R"({"user": "[REDACTED]", "extra": ["[REDACTED]", 1]})"));
    EXPECT_TRUE(secret_values(copy, "opencode", false).empty());
}

}  // namespace
}  // namespace corvina
