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
                       {"opencode.lsp.ts.env.LOG_LEVEL", "LOG_LEVEL"},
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
    EXPECT_EQ(copy["lsp"]["ts"]["env"], nlohmann::ordered_json::parse(R"({"TS_API_KEY": "[REDACTED]", "LOG_LEVEL": "[REDACTED]"})"));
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
                                            "opencode.mcp.local.environment.K",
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
              "      \"environment\": { \"K\": \"[REDACTED]\", \"SERVICE_TOKEN\": \"[REDACTED]\" }, // the url is http://example.com\n"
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
                                               "opencode.mcp.local.environment.NODE_ENV", "opencode.list.0.password",
                                               "opencode.credentials.user", "opencode.credentials.extra.0",
                                               "opencode.credentials.extra.1"}));
    EXPECT_EQ(found[1].key, "Authorization");
    EXPECT_EQ(copy, config) << "without redact nothing changes";

    secret_values(copy, "opencode", true);
    EXPECT_EQ(copy["provider"]["p"]["options"], nlohmann::ordered_json::parse(R"({"apiKey": "[REDACTED]", "baseURL": "http://x", "timeout": 30})"));
    EXPECT_EQ(copy["mcp"]["gh"]["headers"],
              nlohmann::ordered_json::parse(R"({"Authorization": "Bearer [REDACTED]", "Accept": "application/json", "X-Tenant": "[REDACTED]"})"));
    EXPECT_EQ(copy["mcp"]["local"]["environment"], nlohmann::ordered_json::parse(R"({"API_KEY": "[REDACTED]", "NODE_ENV": "[REDACTED]"})"));
    EXPECT_EQ(copy["mcp"]["local"]["command"], nlohmann::ordered_json::array({"x"}));
    EXPECT_EQ(copy["mcp"]["off"], config["mcp"]["off"]) << "null and false hold no secret";
    EXPECT_EQ(copy["credentials"], nlohmann::ordered_json::parse(R"({"user": "[REDACTED]", "extra": ["[REDACTED]", "[REDACTED]"]})"));
    EXPECT_TRUE(secret_values(copy, "opencode", false).empty());
}

// Names that read as a secret file's only once the characters a person does
// not see are gone and look-alike letters are read as the letters they copy.
TEST(SecretFiles, NamesThatOnlyLookDifferent) {
    struct Case {
        std::string path;
        bool secret;
    };
    const Case cases[] = {
        {".opencode/.e\u200Dnv", true},              // zero-width joiner
        {".opencode/\u0441redentials.json", true},   // Cyrillic es
        {".\u0435nv.local", true},                   // Cyrillic ie
        {"\uFF0E\uFF45\uFF4E\uFF56", true},          // full-width ".env"
        {"id\u200B_rsa", true},                      // zero-width space inside
        {".n\u00ADpmrc", true},                      // soft hyphen
        {"\u202E.npmrc", true},                      // a direction mark in front
        {"server.k\u0435y", true},                   // Cyrillic ie in the extension
        {"\u0455ecrets.yaml", true},                 // Cyrillic dze
        {".\u0455sh/deploy_key", true},              // the folder's name folded too
        {"cfg/.\u0430ws/credentials", true},         // Cyrillic a in the folder
        {"\u0441ontext.md", false}, {"r\u00E9sum\u00E9.md", false}, {"\u65E5\u672C\u8A9E.md", false},
        {"notes\u200D.md", false}, {"\u0435nvironment.md", false},
    };
    for (const auto& c : cases) {
        auto reason = secret_path_reason(c.path);
        EXPECT_EQ(reason.has_value(), c.secret) << '"' << c.path << '"';
        if (reason) EXPECT_NE(reason->find("名称含不可见或形近字符"), std::string::npos) << *reason;
    }
    // A name spelled plainly gives the plain reason; the import's name check folds too.
    EXPECT_EQ(secret_path_reason(".opencode/.env").value_or(""), "环境变量文件");
    EXPECT_TRUE(is_secret_file_name("\u0441redentials.json"));
    EXPECT_EQ(folded_for_match(".G\u200Di\u0422"), ".git");
    EXPECT_EQ(folded_for_match("\u4E2D\u6587"), "\u4E2D\u6587") << "other scripts stay as they are";
}

// One rule for every command text: an argument list, a shell line, a
// template, a command or skill file. Only the password goes.
TEST(SecretFiles, PasswordFormsOfCommonTools) {
    const std::string R = std::string(kSecretPlaceholder);
    struct Case {
        std::string text;
        std::string redacted;  // the text with the password replaced; empty: none found
        const char* reason;
    };
    const Case cases[] = {
        {"mysql -uroot -pCANARY1 app", "mysql -uroot -p" + R + " app", "命令中的密码（mysql -p）"},
        {"mysqldump -u root -p CANARY2 app > a.sql", "mysqldump -u root -p " + R + " app > a.sql", "命令中的密码（mysql -p）"},
        {"/usr/bin/mariadb -p'CANARY3' -h db", "/usr/bin/mariadb -p'" + R + "' -h db", "命令中的密码（mysql -p）"},
        {"sshpass -p CANARY4 ssh deploy@host", "sshpass -p " + R + " ssh deploy@host", "命令中的密码（sshpass -p）"},
        {"mysql -uroot -pCANARY5 && sshpass -p CANARY6 ssh h", "mysql -uroot -p" + R + " && sshpass -p " + R + " ssh h",
         "命令中的密码（mysql -p）"},
        {"curl -u ci:CANARY7 https://ci.example.com", "curl -u ci:" + R + " https://ci.example.com", "命令中的密码（-u）"},
        {"curl -udeploy:CANARY8 https://x", "curl -udeploy:" + R + " https://x", "命令中的密码（-u）"},
        {"curl --user=ci:CANARY9 https://x", "curl --user=ci:" + R + " https://x", "命令中的密码（--user）"},
        {"tool --password CANARY10 --verbose", "tool --password " + R + " --verbose", nullptr},
        {"export PGPASSWORD=CANARY11\npsql -h db", "export PGPASSWORD=" + R + "\npsql -h db", "密码或密钥赋值（PGPASSWORD）"},
        {"DEPLOY_TOKEN=CANARY12 ./deploy.sh", "DEPLOY_TOKEN=" + R + " ./deploy.sh", nullptr},
        // the same flags where they mean something else, and references
        {"docker run -p8080:80 -p 443:443 img", "", nullptr},
        {"ssh -p 2222 host && curl -u me https://x", "", nullptr},
        {"mysql -uroot -p", "", nullptr},
        {"sshpass -p \"$SSHPASS\" ssh h", "", nullptr},
        {"curl -u ci:$CI_PASSWORD https://x", "", nullptr},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json value = {{"template", c.text}};
        auto found = secret_values(value, "c", true);
        EXPECT_EQ(found.empty(), c.redacted.empty()) << c.text;
        EXPECT_EQ(value["template"], c.redacted.empty() ? c.text : c.redacted) << c.text;
        auto reason = secret_content_reason(c.text);
        EXPECT_EQ(reason.has_value(), !c.redacted.empty()) << c.text << " -> " << reason.value_or("<none>");
        if (c.reason) EXPECT_EQ(reason.value_or(""), c.reason) << c.text;
    }
    // In an argument list the words stay where they were.
    nlohmann::ordered_json argv = {{"command", {"sh", "-c", "mysql -uroot -pCANARY13 && sshpass -p CANARY14 ssh h"}}};
    auto found = secret_values(argv, "opencode.mcp.db", true);
    EXPECT_EQ(argv["command"], nlohmann::ordered_json({"sh", "-c", "mysql -uroot -p" + R + " && sshpass -p " + R + " ssh h"}));
    std::vector<std::string> keys;
    for (const auto& f : found) keys.push_back(f.path);
    EXPECT_EQ(keys, (std::vector<std::string>{"opencode.mcp.db.command mysql -p", "opencode.mcp.db.command sshpass -p"}));
}

// A sentence that gives a password away, in agent files, skills and prompts.
TEST(SecretFiles, PasswordsGivenInProse) {
    struct Case {
        std::string text;
        std::string value;  // what is replaced; empty: nothing
    };
    const Case cases[] = {
        {"The staging database password is CANARY-db7.", "CANARY-db7"},
        {"The VPN password is `hunter`, ask IT to rotate it.", "hunter"},
        {"Our VPN passphrase: 'correct horse'", "correct"},
        {"The deploy token is tok_8f3a2b", "tok_8f3a2b"},
        {"\u6570\u636E\u5E93\u5BC6\u7801\u662F CANARYzh1\uFF0C\u8BF7\u52FF\u5916\u4F20", "CANARYzh1"},      // 数据库密码是 …，请勿外传
        {"VPN \u5BC6\u7801\u4E3A\uFF1A\u201Chunter\u201D", "hunter"},                                     // VPN 密码为：“hunter”
        {"\u53E3\u4EE4\uFF1Aabc123", "abc123"},                                                          // 口令：abc123
        // prose about passwords that gives none
        {"The password is stored in the vault.", ""},
        {"the password is required", ""},
        {"The password is $DB_PASSWORD", ""},
        {"password: pick a long one", ""},
        {"\u5BC6\u7801\u662F\u5426\u6B63\u786E", ""},  // 密码是否正确
        {"\u5BC6\u7801\u662F\u591A\u5C11\uFF1F", ""},  // 密码是多少？
        {"Tokens are counted per request.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secret_content_reason(c.text).has_value(), !c.value.empty()) << c.text;
        nlohmann::ordered_json value = {{"prompt", c.text}};
        secret_values(value, "agent", true);
        std::string expected = c.text;
        if (!c.value.empty()) expected.replace(expected.find(c.value), c.value.size(), kSecretPlaceholder);
        EXPECT_EQ(value["prompt"], expected);
    }
    EXPECT_EQ(secret_content_reason("---\nname: vpn\n---\nThe VPN password is CANARY-vpn1\n").value_or(""), "文字中给出的密码（password）");
}

// Values of every type: a password may be written as a number.
TEST(SecretFiles, NumbersUnderSecretNames) {
    EXPECT_EQ(secret_content_reason("{ \"user\": \"app\", \"password\": 987654321987 }").value_or(""), "密码或密钥赋值（password）");
    EXPECT_FALSE(secret_content_reason("{ \"maxTokens\": 4096, \"timeout\": 30 }"));
    auto config = nlohmann::ordered_json::parse(R"({
        "db": {"password": 987654321987, "port": 5432, "token": true, "secret": null},
        "provider": {"p": {"options": {"apiKey": 123456789, "timeout": 30}}},
        "mcp": {"s": {"environment": {"PIN": 4321}}}
    })");
    auto found = secret_values(config, "opencode", true);
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opencode.db.password", "opencode.provider.p.options.apiKey", "opencode.mcp.s.environment.PIN"}));
    EXPECT_EQ(config, nlohmann::ordered_json::parse(R"({
        "db": {"password": "[REDACTED]", "port": 5432, "token": true, "secret": null},
        "provider": {"p": {"options": {"apiKey": "[REDACTED]", "timeout": 30}}},
        "mcp": {"s": {"environment": {"PIN": "[REDACTED]"}}}
    })"));
}

// An environment or header map carries only references to the environment
// of whoever runs it: any other value is replaced and named.
TEST(SecretFiles, EnvironmentMapsCarryOnlyReferences) {
    const std::string text = R"({
      "mcp": {"pg": {"type": "local", "command": ["mcp-pg"],
                     "environment": {"PGPASSWORD": "CANARY1", "PGHOST": "db.internal", "PGUSER": "{env:PGUSER}", "PGPORT": 5432}}},
      "lsp": {"sql": {"command": ["sqls"], "env": {"PGPASSWORD": "CANARY2", "TOKEN": "{env:TOKEN}"}}},
      "provider": {"p": {"options": {"headers": {"X-Team": "CANARY3", "Content-Type": "application/json"}}}}
    })";
    auto scrubbed = secret_values_in_text(text, "opencode", true);
    ASSERT_TRUE(scrubbed) << scrubbed.error();
    std::vector<std::string> paths;
    for (const auto& f : scrubbed->found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"opencode.mcp.pg.environment.PGPASSWORD", "opencode.mcp.pg.environment.PGHOST",
                                               "opencode.mcp.pg.environment.PGPORT", "opencode.lsp.sql.env.PGPASSWORD",
                                               "opencode.provider.p.options.headers.X-Team"}));
    auto stored = nlohmann::json::parse(scrubbed->text);
    EXPECT_EQ(stored["mcp"]["pg"]["environment"],
              nlohmann::json::parse(R"({"PGPASSWORD": "[REDACTED]", "PGHOST": "[REDACTED]", "PGUSER": "{env:PGUSER}", "PGPORT": "[REDACTED]"})"));
    EXPECT_EQ(stored["lsp"]["sql"]["env"], nlohmann::json::parse(R"({"PGPASSWORD": "[REDACTED]", "TOKEN": "{env:TOKEN}"})"));
    EXPECT_EQ(stored["provider"]["p"]["options"]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(scrubbed->text.find("CANARY"), std::string::npos);
}

// Paths of this machine a configuration names are found and replaced where
// they stand; the rest of the text stays byte for byte.
TEST(SecretFiles, PathsOfThisMachine) {
    const std::string text =
        "{\n"
        "  // rules of the team\n"
        "  \"instructions\": [\"docs/rules.md\", \"/home/me/notes/rules.md\", \"~/rules.md\"],\n"
        "  \"mcp\": {\n"
        "    \"tool\": {\"type\": \"local\", \"command\": [\"/home/me/bin/tool\", \"--config=/home/me/c.json\", \"/usr/bin/env\"]},\n"
        "    \"sh\": {\"type\": \"local\", \"command\": [\"sh\", \"-c\", \"node /Users/me/srv.js --port 8080\"]},\n"
        "    \"web\": {\"type\": \"remote\", \"url\": \"https://x.example.com/home/sse\"}\n"
        "  },\n"
        "  \"agent\": {\"a\": {\"prompt\": \"{file:/home/me/prompt.md}\", \"description\": \"Reads /home/me sometimes\"}},\n"
        "  \"formatter\": {\"f\": {\"command\": [\"C:\\\\tools\\\\fmt.exe\", \"$FILE\"]}}\n"
        "}\n";
    auto found = local_paths_in_text(text, "opencode", true);
    ASSERT_TRUE(found) << found.error();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : found->found) got.emplace_back(f.path, f.key);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"opencode.instructions.1", "/home/me/notes/rules.md"},
                       {"opencode.instructions.2", "~/rules.md"},
                       {"opencode.mcp.tool.command.0", "/home/me/bin/tool"},
                       {"opencode.mcp.tool.command.1", "/home/me/c.json"},
                       {"opencode.mcp.sh.command.2", "/Users/me/srv.js"},
                       {"opencode.agent.a.prompt", "{file:/home/me/prompt.md}"},
                       {"opencode.formatter.f.command.0", "C:\\tools\\fmt.exe"},
                   }));
    EXPECT_EQ(found->text,
              "{\n"
              "  // rules of the team\n"
              "  \"instructions\": [\"docs/rules.md\", \"[LOCAL-PATH]\", \"[LOCAL-PATH]\"],\n"
              "  \"mcp\": {\n"
              "    \"tool\": {\"type\": \"local\", \"command\": [\"[LOCAL-PATH]\", \"--config=[LOCAL-PATH]\", \"/usr/bin/env\"]},\n"
              "    \"sh\": {\"type\": \"local\", \"command\": [\"sh\", \"-c\", \"node [LOCAL-PATH] --port 8080\"]},\n"
              "    \"web\": {\"type\": \"remote\", \"url\": \"https://x.example.com/home/sse\"}\n"
              "  },\n"
              "  \"agent\": {\"a\": {\"prompt\": \"[LOCAL-PATH]\", \"description\": \"Reads /home/me sometimes\"}},\n"
              "  \"formatter\": {\"f\": {\"command\": [\"[LOCAL-PATH]\", \"$FILE\"]}}\n"
              "}\n");
    auto again = local_paths_in_text(found->text, "opencode", false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->found.empty());
    auto secrets = secret_values_in_text(found->text, "opencode", false);
    ASSERT_TRUE(secrets);
    EXPECT_TRUE(secrets->found.empty()) << "the placeholder is no secret";
}

// A value the user included one by one stays byte for byte; every other
// value found beside it is still replaced.
TEST(SecretFiles, ValuesIncludedOneByOne) {
    struct Case {
        const char* name;
        std::string text;
        std::string path, value;  // the one kept
        std::string expected;
    };
    const std::string R(kSecretPlaceholder);
    const Case cases[] = {
        {"environment map", R"({"mcp": {"db": {"environment": {"PGPASSWORD": "CANARY-a\u0021", "PGHOST": "CANARY-b"}}}})",
         "opencode.mcp.db.environment.PGPASSWORD", "CANARY-a!",
         R"({"mcp": {"db": {"environment": {"PGPASSWORD": "CANARY-a\u0021", "PGHOST": "[REDACTED]"}}}})"},
        {"the other of the two", R"({"mcp": {"db": {"environment": {"PGPASSWORD": "CANARY-a", "PGHOST": "CANARY-b"}}}})",
         "opencode.mcp.db.environment.PGHOST", "CANARY-b", R"({"mcp": {"db": {"environment": {"PGPASSWORD": "[REDACTED]", "PGHOST": "CANARY-b"}}}})"},
        {"one password of a command line", R"({"mcp": {"db": {"command": ["sh", "-c", "mysql -uroot -pCANARY-a && sshpass -p CANARY-b ssh h"]}}})",
         "opencode.mcp.db.command sshpass -p", "CANARY-b",
         R"({"mcp": {"db": {"command": ["sh", "-c", "mysql -uroot -p[REDACTED] && sshpass -p CANARY-b ssh h"]}}})"},
        {"a flag's value in its own element", R"({"mcp": {"x": {"command": ["run", "--api-key", "CANARY-a", "--token", "CANARY-b"]}}})",
         "opencode.mcp.x.command --api-key", "CANARY-a",
         R"({"mcp": {"x": {"command": ["run", "--api-key", "CANARY-a", "--token", "[REDACTED]"]}}})"},
        {"a header behind its scheme word", R"({"p": {"headers": {"Authorization": "Bearer CANARY-a", "X-Key": 12345}}})",
         "opencode.p.headers.Authorization", "CANARY-a", R"({"p": {"headers": {"Authorization": "Bearer CANARY-a", "X-Key": "[REDACTED]"}}})"},
        {"a number", R"({"db": {"password": 987654321987, "token": "CANARY-b"}})", "opencode.db.password", "987654321987",
         R"({"db": {"password": 987654321987, "token": "[REDACTED]"}})"},
        {"a comment", "{\n  // token = CANARY-a\n  /* password: CANARY-b */\n  \"model\": \"m\"\n}", "opencode 第 2 行注释", "// token = CANARY-a",
         "{\n  // token = CANARY-a\n  /* [REDACTED] */\n  \"model\": \"m\"\n}"},
        {"a value that changed is another", R"({"mcp": {"db": {"environment": {"PGPASSWORD": "CANARY-c"}}}})",
         "opencode.mcp.db.environment.PGPASSWORD", "CANARY-a", R"({"mcp": {"db": {"environment": {"PGPASSWORD": "[REDACTED]"}}}})"},
    };
    for (const auto& c : cases) {
        auto keep = [&](const SecretValue& f) { return f.path == c.path && f.value == c.value; };
        auto scrubbed = secret_values_in_text(c.text, "opencode", true, keep);
        ASSERT_TRUE(scrubbed) << c.name << ": " << scrubbed.error();
        EXPECT_EQ(scrubbed->text, c.expected) << c.name;
        size_t kept = 0;
        for (const auto& f : scrubbed->found) kept += f.kept;
        EXPECT_EQ(kept, std::string_view(c.name) == "a value that changed is another" ? 0u : 1u) << c.name;
        // The object form keeps the same value, as it is in the object.
        auto object = nlohmann::ordered_json::parse(c.text, nullptr, false, true);
        if (object.is_discarded()) continue;
        secret_values(object, "opencode", true, keep);
        EXPECT_EQ(object, nlohmann::ordered_json::parse(c.expected, nullptr, true, true)) << c.name;
    }

    // Paths of this machine: one of two words of a command, and a whole value.
    const std::string paths = R"({"instructions": ["/home/me/a.md", "/home/me/b.md"], "mcp": {"t": {"command": ["sh", "-c", "node /home/me/x --c=/home/me/y"]}}})";
    auto keep = [](const SecretValue& f) {
        return (f.path == "opencode.instructions.1" && f.value == "/home/me/b.md") || (f.path == "opencode.mcp.t.command.2" && f.value == "/home/me/y");
    };
    auto found = local_paths_in_text(paths, "opencode", true, keep);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->text, R"({"instructions": ["[LOCAL-PATH]", "/home/me/b.md"], "mcp": {"t": {"command": ["sh", "-c", "node [LOCAL-PATH] --c=/home/me/y"]}}})");
    EXPECT_EQ(found->found.size(), 4u);
}

}  // namespace
}  // namespace corvina
