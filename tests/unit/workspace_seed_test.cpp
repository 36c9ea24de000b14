// Seeding a workspace's OpenCode configuration for a preset.
#include "support/test_env.h"
#include "workspace/opencode_seed.h"

#include <gtest/gtest.h>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

struct SeedCase {
    const char* label;
    const char* preset;
    std::string before;
    std::string after;  // empty: the file must stay byte for byte
};

TEST(WorkspaceSeed, PresetsAdjustTheConfiguration) {
    const std::string commented = R"(// team config
{
  /* plugins */ "plugin": ["tidewatch",],
  "mcp": {"chrome-devtools": {"command": ["custom"], "type": "local"}},
  'theme': 'dark', model: "x/y",
}
)";
    const SeedCase cases[] = {
        {"complete starter config is left alone", "starter", commented, ""},
        {"a single string plugin becomes a list", "automation", R"({"plugin": "other", "zeta": 1, "alpha": 2})",
         "{\n  \"alpha\": 2,\n  \"plugin\": [\n    \"other\",\n    \"tidewatch\"\n  ],\n  \"zeta\": 1\n}"},
        {"default_agent is removed for any preset", "custom", "{\n  // c\n  \"b\": 1, \"default_agent\": \"build\", \"a\": [],\n}",
         "{\n  \"a\": [],\n  \"b\": 1\n}"},
        {"a listed plugin with other elements is not written", "automation", R"({"plugin": [1, "tidewatch"]})", ""},
        {"the starter entry rewrites and drops non-strings", "starter", R"({"plugin": [1, "tidewatch"]})",
         "{\n  \"mcp\": {\n    \"chrome-devtools\": {\n      \"command\": [\n        \"npx\",\n        \"-y\",\n        "
         "\"chrome-devtools-mcp@1.13.0\"\n      ],\n      \"type\": \"local\"\n    }\n  },\n  \"plugin\": [\n    "
         "\"tidewatch\"\n  ]\n}"},
        {"a non-object configuration starts over", "other", "[1, 2]",
         "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}"},
        {"other presets without default_agent change nothing", "Starter", R"({"plugin": "x"})", ""},
    };
    for (auto& c : cases) {
        fs::path dir = fresh_dir("seed");
        write_file(dir / "opencode.jsonc", c.before);
        auto seeded = seed_opencode_config(dir, c.preset);
        ASSERT_TRUE(seeded) << c.label << ": " << seeded.error();
        EXPECT_EQ(read_file(dir / "opencode.jsonc"), c.after.empty() ? c.before : c.after) << c.label;
    }
}

TEST(WorkspaceSeed, ChoosesTheConfigurationFile) {
    fs::path only_json = fresh_dir("seed-json");
    write_file(only_json / "opencode.json", "{}");
    ASSERT_TRUE(seed_opencode_config(only_json, "automation"));
    EXPECT_EQ(read_file(only_json / "opencode.json"), "{\n  \"plugin\": [\n    \"tidewatch\"\n  ]\n}");
    EXPECT_FALSE(fs::exists(only_json / "opencode.jsonc"));

    fs::path both = fresh_dir("seed-both");
    write_file(both / "opencode.json", "{}");
    write_file(both / "opencode.jsonc", "{}");
    ASSERT_TRUE(seed_opencode_config(both, "automation"));
    EXPECT_EQ(read_file(both / "opencode.json"), "{}");
    EXPECT_NE(read_file(both / "opencode.jsonc"), "{}");
}

TEST(WorkspaceSeed, AConfigurationThatDoesNotParseIsLeftAlone) {
    for (std::string text : {std::string("{\"plugin\": [}"), std::string("{ /* open"), std::string("{\"a\": 'x\n'}")}) {
        fs::path dir = fresh_dir("seed-broken");
        write_file(dir / "opencode.jsonc", text);
        auto seeded = seed_opencode_config(dir, "starter");
        ASSERT_FALSE(seeded) << text;
        EXPECT_EQ(seeded.error().rfind("Failed to parse " + (dir / "opencode.jsonc").string() + ": ", 0), 0u) << seeded.error();
        EXPECT_EQ(read_file(dir / "opencode.jsonc"), text);
    }
}

TEST(WorkspaceSeed, ReadsJson5) {
    struct Case {
        std::string in;
        nlohmann::json want;
    };
    const Case cases[] = {
        {"{a: 1, 'b': 'it\\'s \"q\"', c: [1, 2,], // x\n}", {{"a", 1}, {"b", "it's \"q\""}, {"c", {1, 2}}}},
        {"/* lead */ {\"u\": \"\\u00e9\", \"h\": 0x1F, \"p\": +2, \"f\": .5, \"g\": 5.}",
         {{"u", "\u00e9"}, {"h", 31}, {"p", 2}, {"f", 0.5}, {"g", 5.0}}},
        {"{\"url\": \"http://x//y\", \"s\": 'a\\\nb'}", {{"url", "http://x//y"}, {"s", "ab"}}},
    };
    for (auto& [in, want] : cases) {
        auto got = parse_json5(in);
        ASSERT_TRUE(got) << in << ": " << got.error();
        EXPECT_EQ(*got, want) << in;
    }
}

}  // namespace
}  // namespace corvina::workspace
