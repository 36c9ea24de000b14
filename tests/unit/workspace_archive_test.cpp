// Workspace configuration archives: export, import, and what import refuses.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "unit/workspace_zip_fixture.h"
#include "util/env.h"
#include "util/zip.h"
#include "workspace/archive.h"
#include "workspace/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <set>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::fresh_dir;
using testing::RawEntry;
using testing::read_file;
using testing::write_file;

// Runs a shell command and returns its exit status and output.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, out};
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<std::string> entry_names(const fs::path& archive) {
    auto reader = zip::ZipReader::read(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(reader) << reader.error();
    std::vector<std::string> names;
    if (reader) {
        for (auto& e : (*reader)->entries()) names.push_back(e.name);
    }
    return names;
}

std::string entry_text(const fs::path& archive, const std::string& name) {
    auto reader = zip::ZipReader::read(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const auto& entries = (*reader)->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != name) continue;
        auto entry = (*reader)->open_entry(i);
        std::string out, buf(4096, '\0');
        while (auto n = (*entry)->read(buf.data(), buf.size())) {
            if (*n == 0) break;
            out.append(buf.data(), *n);
        }
        return out;
    }
    return "<missing>";
}

class WorkspaceArchive : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(*workspace_state_path(app)); }
    void TearDown() override { fs::remove(*workspace_state_path(app)); }

    // Adds a local (or remote) workspace at `dir` to the list; returns its id.
    std::string listed(const fs::path& dir, bool remote = false) {
        auto state = load_workspace_state(app);
        WorkspaceInfo w;
        w.path = dir.string();
        w.id = stable_workspace_id(w.path);
        w.name = "Listed";
        w.preset = "starter";
        if (remote) {
            w.workspace_type = WorkspaceType::remote;
            w.base_url = "http://h";
            w.id = remote_workspace_id("http://h", std::nullopt);
        }
        state->workspaces.push_back(w);
        EXPECT_TRUE(save_workspace_state(app, *state));
        return w.id;
    }

    Reply export_to(const std::string& id, const fs::path& out) {
        return dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", out.string()}});
    }

    Reply import(const fs::path& archive, const fs::path& target, json name = nullptr) {
        return dispatch_and_wait(app, "workspace_import_config",
                                 {{"archivePath", archive.string()}, {"targetDir", target.string()}, {"name", name}});
    }

    fs::path archive_of(const std::vector<RawEntry>& entries) {
        fs::path path = fresh_dir("archive-in") / "in.zip";
        write_file(path, build_zip(entries));
        return path;
    }

    HeadlessApp app;
};

TEST_F(WorkspaceArchive, ExportWritesTheEntriesAndTheManifest) {
    fs::path ws = fresh_dir("export");
    write_file(ws / "opencode.json", "{\"model\": \"x\"}");
    write_file(ws / "opencode.jsonc", "{}");
    write_file(ws / ".opencode" / "commands" / "review.md", "# review");
    write_file(ws / ".opencode" / "skills" / "demo" / "SKILL.md", "# demo");
    fs::create_directories(ws / ".opencode" / "empty");
    fs::create_symlink(ws / "opencode.json", ws / ".opencode" / "link.json");
    std::string id = listed(ws);
    fs::path out = fresh_dir("export-out") / "new" / "folder" / "ws.tarnwell-workspace";

    Reply r = export_to(" " + id + " ", " " + out.string() + " ");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, R"({"outputPath":")" + out.string() + R"(","included":4,"excluded":[]})");
    auto names = entry_names(out);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "opencode.json");
    EXPECT_EQ(names[1], "opencode.jsonc");
    EXPECT_EQ(names.back(), "manifest.json");
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end() - 1),
              (std::set<std::string>{".opencode/commands/review.md", ".opencode/skills/demo/SKILL.md"}));
    EXPECT_EQ(entry_text(out, ".opencode/skills/demo/SKILL.md"), "# demo");

    const std::string manifest = entry_text(out, "manifest.json");
    json m = json::parse(manifest);
    std::vector<std::string> keys;
    for (auto& [key, value] : m.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAtMs", "excluded", "included", "version", "workspace"}));
    EXPECT_NE(manifest.find("\n  \"excluded\": [],\n"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.back(), '}');
    EXPECT_EQ(m["included"], json(std::vector<std::string>(names.begin(), names.end() - 1)));
    EXPECT_EQ(m["version"], 1);
    EXPECT_EQ(m["workspace"].dump(), json({{"id", id}, {"name", "Listed"}}).dump()) << "the manifest names no folder of this machine";

    // An existing file at the output path is replaced.
    write_file(out, "old");
    ASSERT_TRUE(export_to(id, out).ok);
    EXPECT_EQ(entry_names(out).size(), 5u);
}

TEST_F(WorkspaceArchive, ExportIsReadableByAnIndependentReader) {
    if (run("command -v unzip").first != 0) GTEST_SKIP() << "unzip is not installed";
    fs::path ws = fresh_dir("export-unzip");
    write_file(ws / "opencode.json", "{}");
    write_file(ws / ".opencode" / "skills" / "r\u00e9sum\u00e9" / "SKILL.md", std::string(100000, 'a'));
    fs::path out = fresh_dir("export-unzip-out") / "a.zip";
    ASSERT_TRUE(export_to(listed(ws), out).ok);
    auto [status, text] = run("unzip -tq '" + out.string() + "'");
    EXPECT_EQ(status, 0) << text;
    auto [info_status, info] = run("zipinfo -v '" + out.string() + "'");
    EXPECT_EQ(info_status, 0) << info;
    for (const char* want : {"file system or operating system of origin:      Unix",
                             "version of encoding software:                   4.6",
                             "minimum software version required to extract:   2.0", "compression method:                             deflated",
                             "Unix file attributes (100644 octal):            -rw-r--r--", "extended local header:                          no"}) {
        EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
    }
}

TEST_F(WorkspaceArchive, CredentialsFilesAreLeftOutAndListed) {
    fs::path ws = fresh_dir("export-secrets");
    for (const char* name : {".opencode/.env", ".opencode/.ENV.local", ".opencode/skills/x/credentials.yml", ".opencode/keys/id.pem",
                             ".opencode/certs/a.PFX", ".opencode/envfile", ".opencode/credentials.json.bak"}) {
        write_file(ws / name, "secret");
    }
    fs::path out = fresh_dir("export-secrets-out") / "a.zip";
    Reply r = export_to(listed(ws), out);
    ASSERT_TRUE(r.ok) << r.body;
    json result = json::parse(r.body);
    EXPECT_EQ(result["included"], 1);
    std::vector<std::string> excluded = result["excluded"];
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()),
              (std::set<std::string>{".opencode/.env", ".opencode/.ENV.local", ".opencode/skills/x/credentials.yml",
                                     ".opencode/keys/id.pem", ".opencode/certs/a.PFX", ".opencode/credentials.json.bak"}))
        << "a backup copy of a credentials file is one too";
    EXPECT_EQ(json::parse(entry_text(out, "manifest.json"))["excluded"], result["excluded"]);

    struct Case {
        const char* name;
        bool credentials;
    };
    const Case cases[] = {{".env", true},           {".env.production", true}, {".Env", true},         {"CREDENTIALS.YAML", true},
                          {"server.key", true},     {"a.p12", true},           {"a.\u212Aey", true},  {".envrc", false},
                          {"credentials.txt", false}, {"key", false},           {"a.pem.txt", false}, {"", false}};
    for (auto& [name, credentials] : cases) EXPECT_EQ(is_credentials_file(name), credentials) << name;
    EXPECT_TRUE(is_excluded_export_path("/w/.opencode/x/.env"));
    EXPECT_FALSE(is_excluded_export_path("/w/.env/"));
}

TEST_F(WorkspaceArchive, ExportLeavesOutKeysLoginFilesAndInstalledPackages) {
    fs::path ws = fresh_dir("export-keys");
    write_file(ws / "opencode.json", "{}");
    for (const char* name : {".opencode/id_rsa", ".opencode/.npmrc", ".opencode/prod.env", ".opencode/ssh/.netrc",
                             ".opencode/node_modules/pkg/index.js", ".opencode/plugins/node_modules/dep/a.js"}) {
        write_file(ws / name, "secret");
    }
    write_file(ws / ".opencode" / "id_rsa.pub", "ssh-rsa AAAA");
    write_file(ws / ".opencode" / "agents" / "helper.md", "agent");
    fs::path out = fresh_dir("export-keys-out") / "a.zip";
    Reply r = export_to(listed(ws), out);
    ASSERT_TRUE(r.ok) << r.body;
    auto names = entry_names(out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"opencode.json", ".opencode/id_rsa.pub", ".opencode/agents/helper.md", "manifest.json"}));
    std::vector<std::string> excluded = json::parse(r.body)["excluded"];
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()),
              (std::set<std::string>{".opencode/id_rsa", ".opencode/.npmrc", ".opencode/prod.env", ".opencode/ssh/.netrc"}))
        << "installed packages are left out without a list of their files";
}

TEST_F(WorkspaceArchive, ExportAsksAboutSecretValuesAndReplacesThemKeepingTheText) {
    fs::path ws = fresh_dir("export-values");
    const std::string config =
        "{\n"
        "  // my model\n"
        "  \"model\": \"p/m\",\n"
        "  \"mcp\": {\n"
        "    \"gh\": { \"type\": \"remote\", \"url\": \"https://x\", \"headers\": { \"Authorization\": \"Bearer k\" } },\n"
        "    \"tool\": {\n"
        "      \"type\": \"local\",\n"
        "      \"command\": [\"npx\", \"tool\"],\n"
        "      \"environment\": { \"API_KEY\": \"sk-123\" },\n"
        "    },\n"
        "  },\n"
        "}\n";
    write_file(ws / "opencode.json", config);
    write_file(ws / ".opencode" / "tarnwell.json", R"({"version":1,"messaging":{"botToken":"t-1"}})");
    const std::string id = listed(ws);
    fs::path dir = fresh_dir("export-values-out");

    Reply undecided = export_to(id, dir / "a.zip");
    EXPECT_FALSE(undecided.ok);
    EXPECT_EQ(undecided.body, std::string(kSensitiveDecisionNeeded) +
                                  "opencode.mcp.gh.headers.Authorization, opencode.mcp.tool.environment.API_KEY, tarnwell.messaging.botToken");
    EXPECT_FALSE(fs::exists(dir / "a.zip")) << "nothing is written before the decision";

    auto with = [&](const char* mode, const fs::path& out) {
        return dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", out.string()}, {"sensitive", mode}});
    };
    ASSERT_TRUE(with("exclude", dir / "ex.zip").ok);
    const std::string stored = entry_text(dir / "ex.zip", "opencode.json");
    for (const char* gone : {"Bearer k", "sk-123"}) EXPECT_EQ(stored.find(gone), std::string::npos) << gone << stored;
    for (const char* kept : {"// my model", "\"url\": \"https://x\"", "\"command\": [\"npx\", \"tool\"]",
                             "\"headers\": { \"Authorization\": \"Bearer [REDACTED]\" }", "\"environment\": { \"API_KEY\": \"[REDACTED]\" },"}) {
        EXPECT_NE(stored.find(kept), std::string::npos) << kept << stored;
    }
    EXPECT_EQ(entry_text(dir / "ex.zip", ".opencode/tarnwell.json").find("t-1"), std::string::npos);
    EXPECT_EQ(read_file(ws / "opencode.json"), config) << "the workspace's own file is untouched";

    ASSERT_TRUE(with("include", dir / "in.zip").ok);
    EXPECT_EQ(entry_text(dir / "in.zip", "opencode.json"), config);
    Reply bad = with("sometimes", dir / "x.zip");
    EXPECT_EQ(bad.body, "sensitive must be exclude or include");

    // A file that cannot be read as configuration cannot be checked.
    write_file(ws / "opencode.json", "{ \"apiKey\": ");
    EXPECT_NE(with("exclude", dir / "broken.zip").body.find("Cannot check opencode.json for sensitive configuration"), std::string::npos);
    EXPECT_TRUE(with("include", dir / "broken-in.zip").ok);
}

TEST_F(WorkspaceArchive, ExportCarriesConfigurationOnlyAndImportStillWorks) {
    fs::path ws = fresh_dir("export-config-only") / "home-of-someone";
    write_file(ws / "opencode.json", "{\"model\": \"p/m\"}");
    write_file(ws / ".opencode" / "tarnwell.json",
               "{\n  \"version\": 1,\n  \"workspace\": {\"name\": \"Mine\", \"preset\": \"minimal\"},\n  \"authorizedRoots\": [\"" +
                   ws.string() + "\", \"" + ws.string() + "/more\"]\n}");
    write_file(ws / ".opencode" / "tarnwell" / "inbox" / "upload.pdf", "the user's upload");
    write_file(ws / ".opencode" / "tarnwell" / "outbox" / "result.csv", "a result");
    write_file(ws / ".opencode" / "agents" / "helper.md", "agent");
    // Credential files under many names, and secrets inside ordinary ones.
    for (const char* name : {".opencode/.git-credentials", ".opencode/.pypirc", ".opencode/.aws/credentials", ".opencode/.docker/config.json",
                             ".opencode/.kube/config", ".opencode/release.jks", ".opencode/.ssh/deploy_key"}) {
        write_file(ws / name, "secret");
    }
    write_file(ws / ".opencode" / "agents" / "deploy.md", "use AKIAIOSFODNN7EXAMPLE to deploy");
    write_file(ws / ".opencode" / "plugins" / "key.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    const std::string id = listed(ws);
    fs::path out = fresh_dir("export-config-only-out") / "a.zip";

    Reply r = dispatch_and_wait(app, "workspace_export_config",
                                {{"workspaceId", id}, {"outputPath", out.string()}, {"includeFiles", json::array({".opencode/.pypirc"})}});
    ASSERT_TRUE(r.ok) << r.body;
    auto names = entry_names(out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"opencode.json", ".opencode/tarnwell.json", ".opencode/agents/helper.md", ".opencode/.pypirc", "manifest.json"}))
        << "uploads, credential files and files holding keys stay out; the one the user included goes";
    std::vector<std::string> excluded = json::parse(r.body)["excluded"];
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()),
              (std::set<std::string>{".opencode/.git-credentials", ".opencode/.aws/credentials", ".opencode/.docker/config.json",
                                     ".opencode/.kube/config", ".opencode/release.jks", ".opencode/.ssh/deploy_key",
                                     ".opencode/agents/deploy.md", ".opencode/plugins/key.txt"}));
    for (const auto& name : names) {
        EXPECT_EQ(entry_text(out, name).find(ws.string()), std::string::npos) << name << " names the workspace folder";
        EXPECT_EQ(entry_text(out, name).find("home-of-someone"), std::string::npos) << name;
    }
    EXPECT_EQ(json::parse(entry_text(out, ".opencode/tarnwell.json"))["authorizedRoots"], json::array());
    EXPECT_NE(read_file(ws / ".opencode" / "tarnwell.json").find(ws.string()), std::string::npos) << "the workspace's own file is untouched";

    // The archive still imports: the target becomes the only authorised root, the name and preset come along.
    fs::path target = fresh_dir("export-config-only-in") / "T";
    Reply in = import(out, target);
    ASSERT_TRUE(in.ok) << in.body;
    json settings = json::parse(read_file(target / ".opencode" / "tarnwell.json"));
    EXPECT_EQ(settings["authorizedRoots"], json::array({target.string()}));
    EXPECT_EQ(settings["workspace"]["preset"], "minimal");
    json list = json::parse(in.body);
    EXPECT_EQ(list["workspaces"].back()["name"], "Mine");
    EXPECT_EQ(read_file(target / ".opencode" / "agents" / "helper.md"), "agent");
}

TEST_F(WorkspaceArchive, ExcludedSecretsUnderOtherNamesAreListedAndRemoved) {
    fs::path ws = fresh_dir("export-other-names");
    const std::string config =
        "{\n"
        "  // \"apiKey\": \"CANARY-COMMENT\",\n"
        "  \"mcp\": {\n"
        "    \"remote\": { \"type\": \"remote\", \"url\": \"https://mcp.example.com/sse?api_key=CANARY-QUERY&region=eu\" },\n"
        "    \"local\": { \"type\": \"local\", \"command\": [\"npx\", \"srv\", \"--api-key\", \"CANARY-FLAG\", \"--token=CANARY-EQ\"] },\n"
        "  },\n"
        "}\n";
    write_file(ws / "opencode.json", config);
    write_file(ws / ".opencode" / "opencode.jsonc", "{ /* token: CANARY-BLOCK */ \"model\": \"p/m\" }");
    const std::string id = listed(ws);
    fs::path dir = fresh_dir("export-other-names-out");

    Reply undecided = export_to(id, dir / "a.zip");
    EXPECT_EQ(undecided.body, std::string(kSensitiveDecisionNeeded) +
                                  "opencode 第 2 行注释, opencode.mcp.remote.url?api_key, opencode.mcp.local.command --api-key, "
                                  "opencode.mcp.local.command --token, opencode 第 1 行注释");
    Reply ex = dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", (dir / "ex.zip").string()}, {"sensitive", "exclude"}});
    ASSERT_TRUE(ex.ok) << ex.body;
    for (const auto& name : entry_names(dir / "ex.zip")) EXPECT_EQ(entry_text(dir / "ex.zip", name).find("CANARY"), std::string::npos) << name;
    const std::string stored = entry_text(dir / "ex.zip", "opencode.json");
    EXPECT_NE(stored.find("\"url\": \"https://mcp.example.com/sse?api_key=[REDACTED]&region=eu\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"command\": [\"npx\", \"srv\", \"--api-key\", \"[REDACTED]\", \"--token=[REDACTED]\"]"), std::string::npos)
        << stored;
    EXPECT_NE(stored.find("  // [REDACTED]\n"), std::string::npos) << stored;
}

// The secret files the rule long missed, and a secret file under a second
// name, stay out of the archive unless included one by one.
TEST_F(WorkspaceArchive, CommonSecretFilesCopiesAndHardLinksStayOut) {
    fs::path ws = fresh_dir("export-common-secrets");
    write_file(ws / "opencode.json", "{}");
    const std::vector<std::string> planted = {
        ".opencode/secrets.yaml",     ".opencode/prod.tfvars",     ".opencode/terraform.tfstate", ".opencode/wp-config.php",
        ".opencode/.bash_history",    ".opencode/.env~",           ".opencode/.npmrc.bak",        ".opencode/credentials.json.bak",
        ".opencode/server.key.orig",  ".opencode/.env ",
    };
    for (const auto& name : planted) write_file(ws / name, "CANARY");
    write_file(ws / ".opencode" / "gcp" / "sa.json", R"({"type": "service_account", "private_key_id": "CANARY"})");
    write_file(ws / ".opencode" / "data" / "app.json", R"({"user": "app", "password": "CANARY"})");
    write_file(ws / ".opencode" / "skills" / "deploy" / "SKILL.md", "Push with sk_live_51HxExampleExampleExample12345");
    write_file(ws / ".env", "API=CANARY");
    fs::create_hard_link(ws / ".env", ws / ".opencode" / "readme.txt");
    write_file(ws / ".opencode" / "agents" / "helper.md", "agent");
    const std::string id = listed(ws);
    fs::path out = fresh_dir("export-common-secrets-out") / "a.zip";

    Reply r = export_to(id, out);
    ASSERT_TRUE(r.ok) << r.body;
    auto names = entry_names(out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"opencode.json", ".opencode/agents/helper.md", "manifest.json"}));
    std::set<std::string> expected(planted.begin(), planted.end());
    expected.insert({".opencode/gcp/sa.json", ".opencode/data/app.json", ".opencode/skills/deploy/SKILL.md", ".opencode/readme.txt"});
    std::vector<std::string> excluded = json::parse(r.body)["excluded"];
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()), expected);

    Reply chosen = dispatch_and_wait(app, "workspace_export_config",
                                     {{"workspaceId", id}, {"outputPath", out.string()}, {"includeFiles", json::array({".opencode/.env "})}});
    ASSERT_TRUE(chosen.ok) << chosen.body;
    EXPECT_EQ(entry_text(out, ".opencode/.env "), "CANARY") << "included under its name as it is";
}

// A canary workspace: each way a secret or a path of this machine used to
// leave through the archive. None leaves unless included one by one; every
// carried command keeps its shape; each withheld file is listed under its
// name as it is spelled.
TEST_F(WorkspaceArchive, CanaryWorkspaceCarriesNoSecretAndNoPathOfThisMachine) {
    fs::path ws = fresh_dir("export-canary") / "project";
    fs::path home = fresh_dir("export-canary-home");
    const std::string config = R"({
  "instructions": ["docs/rules.md", ")" + (home / "notes" / "rules.md").string() + R"("],
  "mcp": {
    "db": {"type": "local", "command": ["sh", "-c", "mysql -uroot -pCANARY-mysql && sshpass -p CANARY-sshpass ssh h"],
           "environment": {"PGPASSWORD": "CANARY-mcp-env", "PGUSER": "{env:PGUSER}"}},
    "tool": {"type": "local", "command": [")" + (home / "bin" / "tool").string() + R"(", "--verbose"]}
  },
  "lsp": {"sql": {"command": ["sqls"], "env": {"PGPASSWORD": "CANARY-lsp-env"}}},
  "command": {"deploy": {"template": "curl -u ci:CANARY-template https://ci.example.com"}},
  "provider": {"db": {"options": {"password": 987654321987}}}
})";
    write_file(ws / "opencode.json", config);
    write_file(ws / ".opencode" / "command" / "release.md", "---\ndescription: Release\n---\ncurl -u deploy:CANARY-cmd https://x\n");
    write_file(ws / ".opencode" / "command" / "dump.md", "---\ndescription: Dump\n---\nmysqldump -uroot -pCANARY-dump app\n");
    write_file(ws / ".opencode" / "skills" / "db" / "restore.sh", "#!/bin/sh\nexport PGPASSWORD=CANARY-skill\npg_restore x\n");
    write_file(ws / ".opencode" / "agents" / "staging.md", "The staging database password is CANARY-agent-en.\n");
    write_file(ws / ".opencode" / "agents" / "zh.md", "\u6570\u636E\u5E93\u5BC6\u7801\u662F CANARY-agent-zh\n");
    write_file(ws / ".opencode" / "skills" / "vpn" / "SKILL.md", "---\nname: vpn\n---\nThe VPN password is CANARY-vpn1\n");
    write_file(ws / ".opencode" / ".e\u200Dnv", "CANARY-zwj");
    write_file(ws / ".opencode" / "\u0441redentials.json", "CANARY-cyrillic");
    write_file(ws / ".opencode" / "notes" / "pin.json", "{ \"password\": 987654321987 }\n");
    write_file(ws / ".opencode" / "mirror" / ".git" / "config", "[remote \"origin\"]\n\turl = https://CANARY-git@github.com/x/y\n");
    write_file(ws / ".opencode" / "mirror" / "sub" / ".Git" / "HEAD", "ref: CANARY-git-head\n");
    write_file(ws / ".opencode" / "agents" / "helper.md", "An agent.\n");
    const std::string id = listed(ws);
    fs::path out = fresh_dir("export-canary-out") / "a.zip";

    Reply r = dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", out.string()}, {"sensitive", "exclude"}});
    ASSERT_TRUE(r.ok) << r.body;
    auto names = entry_names(out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"opencode.json", ".opencode/agents/helper.md", "manifest.json"}));
    for (const auto& name : names) {
        const std::string text = entry_text(out, name);
        for (const std::string& leak : {std::string("CANARY"), std::string("987654321987"), home.string(), ws.string()})
            EXPECT_EQ(text.find(leak), std::string::npos) << leak << " in " << name << ": " << text;
    }
    std::vector<std::string> excluded = json::parse(r.body)["excluded"];
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()),
              (std::set<std::string>{".opencode/command/release.md", ".opencode/command/dump.md", ".opencode/skills/db/restore.sh",
                                     ".opencode/agents/staging.md", ".opencode/agents/zh.md", ".opencode/skills/vpn/SKILL.md",
                                     ".opencode/.e\u200Dnv", ".opencode/\u0441redentials.json", ".opencode/notes/pin.json"}));
    EXPECT_EQ(json::parse(r.body)["localPaths"],
              json::array({"opencode.instructions.1 " + (home / "notes" / "rules.md").string(),
                           "opencode.mcp.tool.command.0 " + (home / "bin" / "tool").string()}));
    // The archive has no include of single values: each one replaced is named for the user.
    std::vector<std::string> redacted = json::parse(r.body)["redacted"];
    for (const char* where : {"opencode.mcp.db.environment.PGPASSWORD", "opencode.lsp.sql.env.PGPASSWORD", "opencode.provider.db.options.password"})
        EXPECT_NE(std::find(redacted.begin(), redacted.end(), where), redacted.end()) << where << " not named in " << r.body;
    EXPECT_EQ(json::parse(r.body).dump().find("CANARY"), std::string::npos) << r.body;
    auto stored = json::parse(entry_text(out, "opencode.json"));
    EXPECT_EQ(stored["mcp"]["db"]["command"], json::array({"sh", "-c", "mysql -uroot -p[REDACTED] && sshpass -p [REDACTED] ssh h"}));
    EXPECT_EQ(stored["mcp"]["db"]["environment"], json::parse(R"({"PGPASSWORD": "[REDACTED]", "PGUSER": "{env:PGUSER}"})"));
    EXPECT_EQ(stored["mcp"]["tool"]["command"], json::array({"[LOCAL-PATH]", "--verbose"}));
    EXPECT_EQ(stored["lsp"]["sql"]["env"]["PGPASSWORD"], "[REDACTED]");
    EXPECT_EQ(stored["command"]["deploy"]["template"], "curl -u ci:[REDACTED] https://ci.example.com");
    EXPECT_EQ(stored["provider"]["db"]["options"]["password"], "[REDACTED]");
    EXPECT_EQ(stored["instructions"], json::array({"docs/rules.md", "[LOCAL-PATH]"}));

    // Included one by one, a withheld file goes under its name as it is spelled; a repository's folder never does.
    Reply chosen = dispatch_and_wait(app, "workspace_export_config",
                                     {{"workspaceId", id}, {"outputPath", out.string()}, {"sensitive", "exclude"},
                                      {"includeFiles", json::array({".opencode/\u0441redentials.json", ".opencode/mirror/.git/config"})}});
    ASSERT_TRUE(chosen.ok) << chosen.body;
    EXPECT_EQ(entry_text(out, ".opencode/\u0441redentials.json"), "CANARY-cyrillic");
    names = entry_names(out);
    for (const auto& name : names) EXPECT_EQ(name.find("/.git"), std::string::npos) << name;

    // What comes in under a name that only looks harmless is not written either.
    fs::path archive = archive_of({{"opencode.json", "{}"}, {".opencode/agents/a.md", "a"}, {".opencode/.e\u200Dnv", "CANARY"}});
    fs::path target = fresh_dir("import-canary") / "T";
    Reply in = import(archive, target);
    ASSERT_TRUE(in.ok) << in.body;
    EXPECT_FALSE(fs::exists(target / ".opencode" / ".e\u200Dnv"));
    EXPECT_TRUE(fs::exists(target / ".opencode" / "agents" / "a.md"));
}

// An application whose resource folder holds the shipped scheduler plugin.
class PluginApp : public HeadlessApp {
public:
    PluginApp() { write_file(m_root / "sidecars" / "plugins" / "tidewatch" / "package.json", "{}"); }
    std::optional<fs::path> resource_dir() override { return m_root; }
    std::string plugin_entry() const { return "file://" + fs::canonical(m_root / "sidecars" / "plugins" / "tidewatch").string(); }

private:
    fs::path m_root = fresh_dir("archive-resources");
};

// No path of this machine leaves in the plugin lists: the shipped scheduler
// plugin goes by its name and is this machine's copy again after the import;
// a plugin file the archive carries is named relative to its configuration;
// any other local plugin is left out and reported.
TEST_F(WorkspaceArchive, PluginListsNameNoFolderOfThisMachine) {
    PluginApp plugged;
    fs::path ws = fresh_dir("export-plugins") / "someones-project";
    fs::path elsewhere = fresh_dir("export-plugins-elsewhere");
    write_file(ws / ".opencode" / "plugins" / "carried.js", "export default {}");
    write_file(ws / "opencode.json",
               "{\n  // plugins\n  \"plugin\": [\n    \"" + plugged.plugin_entry() + "\",\n    \"file://" + (elsewhere / "mine.js").string() +
                   "\",\n    \"file://" + (ws / ".opencode" / "plugins" / "carried.js").string() + "\",\n    \"npm-plugin@1\"\n  ]\n}\n");
    write_file(ws / ".opencode" / "opencode.jsonc", "{ \"plugin\": [\"file:///opt/old/sidecars/plugins/tidewatch/\", \"./plugins/carried.js\"] }");
    auto state = load_workspace_state(plugged);
    WorkspaceInfo w;
    w.path = ws.string();
    w.id = stable_workspace_id(w.path);
    w.name = "Listed";
    state->workspaces.push_back(w);
    ASSERT_TRUE(save_workspace_state(plugged, *state));
    fs::path out = fresh_dir("export-plugins-out") / "a.zip";

    Reply r = dispatch_and_wait(plugged, "workspace_export_config", {{"workspaceId", w.id}, {"outputPath", out.string()}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(json::parse(r.body)["notCarried"], json::array({"file://" + (elsewhere / "mine.js").string()}));
    EXPECT_EQ(entry_text(out, "opencode.json"),
              "{\n  // plugins\n  \"plugin\": [\n    \"tidewatch\",\n    \"./.opencode/plugins/carried.js\",\n    \"npm-plugin@1\"\n  ]\n}\n");
    EXPECT_EQ(entry_text(out, ".opencode/opencode.jsonc"), "{ \"plugin\": [\"tidewatch\", \"./plugins/carried.js\"] }");
    for (const auto& name : entry_names(out)) {
        for (const std::string& leak : {std::string("file://"), ws.string(), elsewhere.string(), std::string("/opt/")})
            EXPECT_EQ(entry_text(out, name).find(leak), std::string::npos) << leak << " in " << name;
    }

    // Imported on this machine, the name is its own copy again, which runs without asking.
    fs::path target = fresh_dir("export-plugins-in") / "T";
    Reply in = dispatch_and_wait(plugged, "workspace_import_config", {{"archivePath", out.string()}, {"targetDir", target.string()}, {"name", nullptr}});
    ASSERT_TRUE(in.ok) << in.body;
    EXPECT_NE(read_file(target / "opencode.json").find("\"" + plugged.plugin_entry() + "\""), std::string::npos) << read_file(target / "opencode.json");
    EXPECT_EQ(read_file(target / ".opencode" / "opencode.jsonc"), "{ \"plugin\": [\"" + plugged.plugin_entry() + "\", \"./plugins/carried.js\"] }");
    json pending = json::parse(in.body)["workspaces"].back()["pendingTrust"];
    for (const auto& item : pending) EXPECT_EQ(item.get<std::string>().find("tidewatch"), std::string::npos) << pending.dump();
}

TEST_F(WorkspaceArchive, ExportFailures) {
    fs::path only_secrets = fresh_dir("export-only-secrets");
    write_file(only_secrets / ".opencode" / ".env", "x");
    fs::path gone = fresh_dir("export-gone");
    const std::string gone_id = listed(gone);
    fs::remove_all(gone);
    const std::string remote_id = listed("/nonexistent/remote", true);
    const fs::path out = fresh_dir("export-fail-out") / "a.zip";
    struct Case {
        std::string id, output, want;
    };
    const Case cases[] = {
        {" ", out.string(), "workspaceId is required"},
        {"x", "  ", "outputPath is required"},
        {"x", "relative.zip", "outputPath must be an absolute path"},
        {"ws_unknown", out.string(), "Unknown workspaceId"},
        {remote_id, out.string(), "Workspace export is only supported for local workspaces"},
        {gone_id, out.string(), "Workspace path not found: " + gone.string()},
        {listed(only_secrets), out.string(), "No workspace config files found to export"},
    };
    for (auto& [id, output, want] : cases) {
        Reply r = dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", output}});
        EXPECT_FALSE(r.ok) << id;
        EXPECT_EQ(r.body, want) << id;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists("relative.zip"));
}

// OpenCode reads and merges both files at the top of a workspace; a new
// workspace keeps its model in opencode.jsonc. Both travel under their own
// names, through the same secret rule, and come back as they were.
TEST_F(WorkspaceArchive, BothTopConfigurationFilesTravelUnderTheirNames) {
    const std::string plain =
        "\xEF\xBB\xBF{\r\n  // team servers\r\n  \"mcp\": {\r\n    \"echo\": { \"type\": \"local\", \"command\": [\"node\", \"echo.js\"] },\r\n  },\r\n"
        "  \"provider\": { \"fake\": { \"options\": { \"apiKey\": \"{file:./token.txt}\" } } }\r\n}\r\n";
    const std::string seeded =
        "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  // the team's model\n  \"model\": \"fake/fake-model\",\n"
        "  \"provider\": { \"fake\": { \"options\": { \"baseURL\": \"http://127.0.0.1:9/v1\", \"apiKey\": \"sk-CANARY-1\" } } },\n}\n";
    struct Case {
        const char* name;
        bool with_plain, with_jsonc, linked_jsonc;
        const char* sensitive;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"only the seeded file", false, true, false, "include", {"opencode.jsonc"}},
        {"both files side by side", true, true, false, "include", {"opencode.json", "opencode.jsonc"}},
        {"both files, secrets left out", true, true, false, "exclude", {"opencode.json", "opencode.jsonc"}},
        {"a seeded file with other names", true, true, true, "include", {"opencode.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path ws = fresh_dir("export-both");
        if (c.with_plain) write_file(ws / "opencode.json", plain);
        if (c.with_jsonc) write_file(ws / "opencode.jsonc", seeded);
        if (c.linked_jsonc) fs::create_hard_link(ws / "opencode.jsonc", fresh_dir("export-both-link") / "elsewhere.jsonc");
        write_file(ws / "token.txt", "CANARY-TOKEN\n");
        write_file(ws / ".opencode" / "tarnwell.json", R"({"version": 1})");
        const std::string id = listed(ws);
        fs::path out = fresh_dir("export-both-out") / "a.zip";
        Reply r = dispatch_and_wait(app, "workspace_export_config", {{"workspaceId", id}, {"outputPath", out.string()}, {"sensitive", c.sensitive}});
        ASSERT_TRUE(r.ok) << r.body;
        auto names = entry_names(out);
        std::vector<std::string> top;
        for (const auto& name : names)
            if (name.find('/') == std::string::npos && name != "manifest.json") top.push_back(name);
        EXPECT_EQ(top, c.entries);
        EXPECT_EQ(json::parse(r.body)["excluded"], c.linked_jsonc ? json::array({"opencode.jsonc"}) : json::array());
        for (const auto& name : names) EXPECT_EQ(entry_text(out, name).find("CANARY-TOKEN"), std::string::npos) << name;
        const bool redacted = std::string(c.sensitive) == "exclude";
        if (c.with_plain) { EXPECT_EQ(entry_text(out, "opencode.json"), plain) << "BOM, CRLF, comments and the file reference as written"; }
        if (c.with_jsonc && !c.linked_jsonc) {
            const std::string stored = entry_text(out, "opencode.jsonc");
            EXPECT_EQ(stored.find("sk-CANARY-1") == std::string::npos, redacted) << stored;
            EXPECT_NE(stored.find("// the team's model\n  \"model\": \"fake/fake-model\""), std::string::npos) << stored;
        }

        fs::path target = fresh_dir("export-both-in") / "copy";
        Reply in = import(out, target);
        ASSERT_TRUE(in.ok) << in.body;
        if (c.with_plain) { EXPECT_EQ(read_file(target / "opencode.json"), plain); }
        EXPECT_EQ(fs::exists(target / "opencode.jsonc"), c.with_jsonc && !c.linked_jsonc);
        if (c.with_jsonc && !c.linked_jsonc && !redacted) { EXPECT_EQ(read_file(target / "opencode.jsonc"), seeded); }
        EXPECT_FALSE(fs::exists(target / "token.txt"));
    }
}

TEST_F(WorkspaceArchive, ImportRoundTripsIntoANewSelectedWorkspace) {
    fs::path ws = fresh_dir("roundtrip");
    write_file(ws / "opencode.json", "{\"a\": 1}");
    write_file(ws / ".opencode" / "agents" / "a.md", std::string(300000, 'z'));
    write_file(ws / ".opencode" / "tarnwell.json",
               R"({"version": 1, "workspace": {"name": "Team", "createdAt": 5, "preset": "automation"},)"
               R"( "authorizedRoots": ["/elsewhere"], "blueprint": {"sessions": [{"id": "t1"}]}, "x": 1})");
    const std::string id = listed(ws);
    ASSERT_TRUE(dispatch_and_wait(app, "workspace_set_runtime_active", {{"workspaceId", id}}).ok);
    fs::path archive = fresh_dir("roundtrip-out") / "a.zip";
    ASSERT_TRUE(export_to(id, archive).ok);

    fs::path target = fresh_dir("roundtrip-target") / "fresh" / "copy";
    Reply r = import(archive, target);
    ASSERT_TRUE(r.ok) << r.body;
    json list = json::parse(r.body);
    ASSERT_EQ(list["workspaces"].size(), 2u);
    json w = list["workspaces"][1];
    EXPECT_EQ(w["name"], "Team");
    EXPECT_EQ(w["preset"], "automation");
    EXPECT_EQ(w["path"], target.string());
    EXPECT_EQ(w["workspaceType"], "local");
    EXPECT_EQ(list["selectedId"], w["id"]);
    EXPECT_EQ(list["watchedId"], id);
    EXPECT_EQ(read_file(target / "opencode.json"), "{\"a\": 1}");
    EXPECT_EQ(read_file(target / ".opencode" / "agents" / "a.md"), std::string(300000, 'z'));
    // The imported settings file is the archive's, with only the folder list
    // changed: the blueprint and every other member come along as written.
    EXPECT_EQ(read_file(target / ".opencode" / "tarnwell.json"),
              R"({"version": 1, "workspace": {"name": "Team", "createdAt": 5, "preset": "automation"},)"
              R"( "authorizedRoots": [")" + target.string() + R"("], "blueprint": {"sessions": [{"id": "t1"}]}, "x": 1})");
    EXPECT_FALSE(fs::exists(target / "manifest.json"));

    // The same archive with a requested name.
    fs::path second = fresh_dir("roundtrip-named");
    r = import(archive, second, "  Mine ");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(json::parse(r.body)["workspaces"][2]["name"], "Mine");
}

TEST_F(WorkspaceArchive, ImportRefusesANonEmptyTarget) {
    fs::path archive = archive_of({{".opencode/a.md", "a"}});
    fs::path target = fresh_dir("import-busy");
    write_file(target / ".hidden", "x");
    Reply r = import(archive, target);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Target folder must be empty");
    EXPECT_FALSE(fs::exists(target / ".opencode"));

    write_file(fresh_dir("import-file") / "f", "x");
    fs::path file = fresh_dir("import-file") / "f";
    write_file(file, "x");
    r = import(archive, file);
    EXPECT_EQ(r.body, "Failed to read " + file.string() + ": Not a directory");

    struct Case {
        json args;
        std::string want;
    };
    const fs::path missing = fresh_dir("import-missing") / "nope.zip";
    const fs::path not_zip = fresh_dir("import-text") / "a.zip";
    write_file(not_zip, "plain text");
    const fs::path unsafe = archive_of({{".opencode/a/first.md", "1"}, {"opencode.json", "{}"}, {"../x", "x"}});
    const fs::path no_opencode = archive_of({{"opencode.json", "{}"}});
    const fs::path bad_crc = archive_of({{".opencode/a.md", "a"}, {".opencode/b.md", "b", zip::kDeflate, 0, std::nullopt, 7}});
    const fs::path too_big = archive_of({{".opencode/a.md", "a"}, {".opencode/big", "b", zip::kDeflate, 0, 0x80000000u}});
    const fs::path empty = fresh_dir("import-empty");
    auto fresh_target = [](const char* name) { return (fresh_dir(name) / "missing" / "t").string(); };
    const Case cases[] = {
        {{{"archivePath", " "}, {"targetDir", "/t"}}, "archivePath is required"},
        {{{"archivePath", "/a.zip"}, {"targetDir", ""}}, "targetDir is required"},
        {{{"archivePath", "a.zip"}, {"targetDir", "/t"}}, "archivePath must be an absolute path"},
        {{{"archivePath", "/a.zip"}, {"targetDir", "rel/t"}}, "targetDir must be an absolute path"},
        {{{"archivePath", missing.string()}, {"targetDir", fresh_target("import-t1")}},
         "Failed to open " + missing.string() + ": No such file or directory"},
        {{{"archivePath", not_zip.string()}, {"targetDir", fresh_target("import-t2")}},
         "Failed to read archive: invalid Zip archive: Invalid zip header"},
        // Refused after writing: what the import made goes again, folders included.
        {{{"archivePath", unsafe.string()}, {"targetDir", fresh_target("import-t3")}}, "Archive contains an unsafe path"},
        {{{"archivePath", no_opencode.string()}, {"targetDir", fresh_target("import-t4")}},
         "Archive is missing .opencode config"},
        {{{"archivePath", bad_crc.string()}, {"targetDir", fresh_target("import-t5")}},
         "Failed to read archive entry: invalid checksum"},
        {{{"archivePath", too_big.string()}, {"targetDir", fresh_target("import-t6")}},
         "Failed to read archive entry: archive expands beyond 1073741824 bytes"},
        // A target that was there, empty, stays, and stays empty.
        {{{"archivePath", unsafe.string()}, {"targetDir", empty.string()}}, "Archive contains an unsafe path"},
    };
    for (auto& [args, want] : cases) {
        Reply bad = dispatch_and_wait(app, "workspace_import_config", args);
        EXPECT_FALSE(bad.ok) << args.dump();
        EXPECT_EQ(bad.body, want) << args.dump();
        fs::path target = args["targetDir"].get<std::string>();
        if (target == empty) {
            EXPECT_TRUE(fs::is_directory(target));
            EXPECT_TRUE(fs::is_empty(target)) << args.dump();
        } else if (target.is_absolute() && target != "/t") {
            EXPECT_FALSE(fs::exists(target.parent_path())) << args.dump();
            EXPECT_TRUE(fs::is_empty(target.parent_path().parent_path())) << args.dump();
        }
    }
    EXPECT_FALSE(fs::exists("rel"));
    EXPECT_FALSE(fs::exists(*workspace_state_path(app)));
}

TEST_F(WorkspaceArchive, UnsafeEntryNamesAreRefusedWherePassedOverToo) {
    const std::string bad_names[] = {"../x", "C:/x", "c:x", "/x", "\\x", ".opencode/../../x", "..\\x", ".opencode\\..\\..\\x", "a/..",
                                     std::string(".opencode/a\0b", 13), ".opencode/a\x01" "b", "x/\x7f"};
    for (const std::string& bad : bad_names) {
        EXPECT_TRUE(is_unsafe_entry_name(bad)) << bad;
        fs::path target = fresh_dir("import-unsafe") / "t";
        Reply r = import(archive_of({{".opencode/first.md", "1"}, {bad, "x"}, {".opencode/after.md", "2"}}), target);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_EQ(r.body, "Archive contains an unsafe path") << bad;
        EXPECT_FALSE(fs::exists(target)) << bad;  // with what was written before the bad entry
    }
    for (std::string good : {".opencode/./a.md", "opencode.json", ".opencode/a:b", "a..b/c", ".opencode//x", ""}) {
        EXPECT_FALSE(is_unsafe_entry_name(good)) << good;
    }
}

TEST_F(WorkspaceArchive, ImportKeepsOnlyConfigurationEntries) {
    fs::path target = fresh_dir("import-filter") / "t";
    Reply r = import(archive_of({{"README.md", "r"},
                                 {"src/main.ts", "m"},
                                 {".opencodex/a", "a"},
                                 {".OPENCODE/b", "b"},
                                 {"manifest.json", "{}"},
                                 {".opencode/manifest.json", "kept"},
                                 {".opencode/.env", "secret"},
                                 {".opencode/./a.md", "dot"},
                                 {".opencode/sub/", ""},
                                 {".opencode/skills/x/SKILL.md", "s"}}),
                     target);
    ASSERT_TRUE(r.ok) << r.body;
    std::set<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(target)) files.insert(fs::relative(e.path(), target).string());
    EXPECT_EQ(files, (std::set<std::string>{".opencode", ".opencode/manifest.json", ".opencode/a.md", ".opencode/sub",
                                            ".opencode/skills", ".opencode/skills/x", ".opencode/skills/x/SKILL.md",
                                            ".opencode/tarnwell.json"}));
    EXPECT_FALSE(fs::is_symlink(target / ".opencode" / "a.md"));  // entries claiming to be links are plain files
    struct stat st {};
    ASSERT_EQ(::stat((target / ".opencode" / "a.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
}

TEST_F(WorkspaceArchive, ImportWithoutOpencodeFolderFails) {
    fs::path target = fresh_dir("import-no-opencode") / "t";
    Reply r = import(archive_of({{"opencode.json", "{}"}}), target);
    EXPECT_EQ(r.body, "Archive is missing .opencode config");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(*workspace_state_path(app)));
}

TEST_F(WorkspaceArchive, ImportSettlesTheSettingsFile) {
    // Missing: the default record, named after the folder; the argument names
    // only the list entry.
    fs::path target = fresh_dir("import-default") / "Folder";
    uint64_t before = now_epoch_ms();
    Reply r = import(archive_of({{".opencode/a.md", "a"}}), target, "Listed Name");
    ASSERT_TRUE(r.ok) << r.body;
    json settings = json::parse(read_file(target / ".opencode" / "tarnwell.json"));
    EXPECT_EQ(settings["workspace"]["name"], "Folder");
    EXPECT_EQ(settings["workspace"]["preset"], "starter");
    EXPECT_GE(settings["workspace"]["createdAt"].get<uint64_t>(), before);
    EXPECT_EQ(settings["authorizedRoots"], json::array({target.string()}));
    EXPECT_FALSE(settings.contains("reload"));
    EXPECT_EQ(json::parse(r.body)["workspaces"][0]["name"], "Listed Name");

    // Not a valid record: replaced by the default record for the target.
    fs::path broken = fresh_dir("import-broken") / "B";
    r = import(archive_of({{".opencode/tarnwell.json", "{\"version\": \"one\"}"}}), broken);
    ASSERT_TRUE(r.ok) << r.body;
    json replaced = json::parse(read_file(broken / ".opencode" / "tarnwell.json"));
    EXPECT_EQ(replaced["version"], 1);
    EXPECT_EQ(replaced["workspace"]["name"], "B");
    EXPECT_EQ(replaced["authorizedRoots"], json::array({broken.string()}));
    EXPECT_EQ(json::parse(r.body)["workspaces"][1]["name"], "B");
    EXPECT_EQ(json::parse(r.body)["workspaces"][1]["preset"], "starter");
}

TEST_F(WorkspaceArchive, ImportReadsEveryCodec) {
    const std::string text(50000, 'q');
    fs::path target = fresh_dir("import-codecs") / "t";
    Reply r = import(archive_of({{".opencode/stored.md", text, zip::kStored},
                                 {".opencode/deflate.md", text, zip::kDeflate},
                                 {".opencode/bzip2.md", text, zip::kBzip2},
                                 {".opencode/zstd.md", text, zip::kZstd}}),
                     target);
    ASSERT_TRUE(r.ok) << r.body;
    for (const char* name : {"stored.md", "deflate.md", "bzip2.md", "zstd.md"}) {
        EXPECT_EQ(read_file(target / ".opencode" / name), text) << name;
    }
    fs::path other = fresh_dir("import-lzma") / "t";
    r = import(archive_of({{".opencode/a.md", text, 14}}), other);
    EXPECT_EQ(r.body, "unsupported Zip archive: Compression method not supported");
    r = import(archive_of({{".opencode/a.md", text, zip::kDeflate, 0, std::nullopt, 7}}), fresh_dir("import-crc") / "t");
    EXPECT_EQ(r.body, "Failed to read archive entry: invalid checksum");
}

long max_rss_kib() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(WorkspaceArchive, BombLikeEntriesAreRefusedWithBoundedMemory) {
    // 256 MiB of zeros that claim to be 1000 bytes.
    const std::string bomb = testing::deflated_zeros(256ull << 20);
    fs::path archive = archive_of({{".opencode/bomb", "", zip::kDeflate, 0, 1000, 0, bomb}});
    const long before = max_rss_kib();
    fs::path target = fresh_dir("import-bomb") / "t";
    Reply r = import(archive, target);
    EXPECT_EQ(r.body, "Failed to read archive entry: entry is larger than its declared size");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_LT(max_rss_kib() - before, 64 * 1024) << "KiB";

    // Entries that declare more than the total cap are refused before reading.
    r = import(archive_of({{".opencode/a.md", "a"}, {".opencode/huge", "", zip::kDeflate, 0, 0x80000000u, 0, bomb}}),
               fresh_dir("import-huge") / "t");
    EXPECT_EQ(r.body, "Failed to read archive entry: archive expands beyond 1073741824 bytes");

    // The entry count is capped before anything is extracted.
    fs::path few = fresh_dir("import-few") / "t";
    auto capped = import_workspace_config(app, archive_of({{".opencode/a", "a"}, {".opencode/b", "b"}, {".opencode/c", "c"}}).string(),
                                          few.string(), std::nullopt, ImportLimits{2, 1 << 20});
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "Failed to read archive entry: archive holds more than 2 entries");
    EXPECT_FALSE(fs::exists(few / ".opencode"));

    // The total cap is met in the middle of an entry: the files written up to
    // there go again, and the target, there before, stays empty.
    fs::path shared = fresh_dir("import-small");
    auto small = import_workspace_config(app, archive_of({{".opencode/a", std::string(600, 'a')}, {".opencode/b", std::string(600, 'b')}}).string(),
                                         shared.string(), std::nullopt, ImportLimits{10, 1000});
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "Failed to read archive entry: archive expands beyond 1000 bytes");
    EXPECT_TRUE(fs::is_empty(shared));
}

}  // namespace
}  // namespace corvina::workspace
