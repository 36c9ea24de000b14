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

// The entry is handed to the seeding as finished text, in the file URL form that
// `scheduler_plugin_entry` builds from a folder.
const std::string kEntry = "file:///opt/corvina/sidecars/plugins/tidewatch";

// The seeded MCP entry as it is written in a file laid out over lines, at the
// given indentation of its key.
std::string devtools_block(const std::string& indent) {
    // The first line carries no indentation, because the caller has already written it before the
    // key. For an indent of four spaces, `command` stands at six, `npx` at eight and the closing
    // brace at four. A comma after the brace is also left to the caller.
    return "\"chrome-devtools\": {\n" + indent + "  \"command\": [\n" + indent + "    \"npx\",\n" + indent + "    \"-y\",\n" +
           indent + "    \"chrome-devtools-mcp@1.13.0\"\n" + indent + "  ],\n" + indent + "  \"type\": \"local\"\n" + indent + "}";
}
// The same entry for objects that stand on one line, where the seeding must not introduce line
// breaks.
const std::string kDevtoolsInline =
    R"("chrome-devtools": {"command": ["npx", "-y", "chrome-devtools-mcp@1.13.0"], "type": "local"})";

struct SeedCase {
    const char* label;
    const char* preset;
    std::string before;
    std::string after;  // empty: the file must stay byte for byte
    // Rows that leave this out get the entry; `std::nullopt` stands for having no local copy of
    // the plugin.
    std::optional<std::string> entry = kEntry;
};

TEST(WorkspaceSeed, PresetsAddOnlyWhatIsMissingAndKeepTheUsersText) {
    // Has neither `mcp` nor `plugin`, so the starter preset must append both, after a last member
    // that has no comma yet.
    const std::string commented = R"(// team settings
{
  "theme": "dark",   // keep
  /* model */ "model": "x/y",
  "agent": {"build": {"model": "a/b"}}
}
)";
    // Complete although its `chrome-devtools` command is a custom one: a key that is present
    // counts, whatever its value, and is not overwritten. The single quotes, the bare key and the
    // trailing commas must survive too.
    const std::string complete = R"(// team config
{
  /* plugins */ "plugin": [")" + kEntry + R"(",],
  "mcp": {"chrome-devtools": {"command": ["custom"], "type": "local"}},
  'theme': 'dark', model: "x/y",
}
)";
    // The rows show what each preset does: `starter` adds the MCP entry and the plugin,
    // `automation` only the plugin, and any other name adds neither. Names are matched with their
    // case, so `Starter` counts as another preset. `default_agent` is removed for presets that add
    // nothing as well. When both entries are new, `mcp` comes before `plugin`. New text follows
    // the layout around it, so a list over lines keeps its trailing comma, while the one-line list
    // `["a", 'b',]` loses it.
    const SeedCase cases[] = {
        {"comments and custom key order keep their bytes; the entries go at the end", "starter", commented,
         R"(// team settings
{
  "theme": "dark",   // keep
  /* model */ "model": "x/y",
  "agent": {"build": {"model": "a/b"}},
  "mcp": {
    )" + devtools_block("    ") + R"(
  },
  "plugin": [
    ")" + kEntry + R"("
  ]
}
)"},
        {"trailing commas keep their style inside the containers they close", "starter",
         "{\n  \"plugin\": [\n    \"other-plugin\",\n  ],\n  mcp: {\n    'mine': {type: 'remote', url: 'https://x'},\n  },\n}",
         "{\n  \"plugin\": [\n    \"other-plugin\",\n    \"" + kEntry + "\",\n  ],\n  mcp: {\n    'mine': {type: 'remote', url: "
         "'https://x'},\n    " + devtools_block("    ") + ",\n  },\n}"},
        {"an empty object gets the entries laid out over lines", "starter", "{}",
         "{\n  \"mcp\": {\n    " + devtools_block("    ") + "\n  },\n  \"plugin\": [\n    \"" + kEntry + "\"\n  ]\n}"},
        {"an empty object with a comment keeps it", "automation", "{\n  // nothing yet\n}\n",
         "{\n  // nothing yet\n  \"plugin\": [\n    \"" + kEntry + "\"\n  ]\n}\n"},
        {"an already complete configuration stays byte for byte", "starter", complete, ""},
        {"brackets, quotes and slashes inside strings and comments are not structure", "automation",
         "{\n  \"url\": \"http://x//y}\", /* ] } { */ 'q': 'it\\'s \"]\"'\n  // \"plugin\": [\n}",
         "{\n  \"url\": \"http://x//y}\", /* ] } { */ 'q': 'it\\'s \"]\"',\n  // \"plugin\": [\n  \"plugin\": [\n    \"" +
             kEntry + "\"\n  ]\n}"},
        {"a one-line object stays on one line", "starter", R"({"theme": "dark", "mcp": {}})",
         R"({"theme": "dark", "mcp": {)" + kDevtoolsInline + "}, \"plugin\": [\"" + kEntry + "\"]}"},
        {"a one-line plugin list gets the entry appended", "automation", R"({"plugin": ["a", 'b',], "zeta": 1})",
         R"({"plugin": ["a", 'b', ")" + kEntry + R"("], "zeta": 1})"},
        {"a bare scheduler name becomes the local entry in place", "automation",
         "{\n  \"plugin\": [\"tidewatch\", [\"tidewatch\", {\"x\": 1}], \"z\"] // ours\n}",
         "{\n  \"plugin\": [\"" + kEntry + "\", [\"" + kEntry + "\", {\"x\": 1}], \"z\"] // ours\n}"},
        {"a single string plugin becomes a list holding it and the entry", "automation",
         R"({"plugin": 'other', "zeta": 1, "alpha": 2})", R"({"plugin": ['other', ")" + kEntry + R"("], "zeta": 1, "alpha": 2})"},
        {"a plugin value of another type is replaced by the entry's list", "automation", "{\"plugin\": null}",
         "{\"plugin\": [\"" + kEntry + "\"]}"},
        {"a listed entry beside other kinds of elements is not written", "automation", "{\"plugin\": [1, \"" + kEntry + "\"]}", ""},
        {"the starter preset keeps the elements of other kinds", "starter", "{\"plugin\": [1, \"" + kEntry + "\"]}",
         "{\"plugin\": [1, \"" + kEntry + "\"], \"mcp\": {" + kDevtoolsInline + "}}"},
        {"an mcp value of another type is replaced", "starter", "{\n  \"mcp\": null,\n  \"plugin\": [\"" + kEntry + "\"]\n}",
         "{\n  \"mcp\": {\n    " + devtools_block("    ") + "\n  },\n  \"plugin\": [\"" + kEntry + "\"]\n}"},
        {"default_agent goes for any preset, with its comma", "custom",
         "{\n  // c\n  \"b\": 1, \"default_agent\": \"build\", \"a\": [],\n}", "{\n  // c\n  \"b\": 1, \"a\": [],\n}"},
        {"default_agent on the last line goes with its line and the comma before it", "custom",
         "{\n  \"a\": 1, // one\n  \"default_agent\": \"build\"\n}", "{\n  \"a\": 1 // one\n}"},
        {"default_agent goes with the comment above it; the next member keeps its own", "custom",
         "{\n  \"a\": 1,\n  // the agent new sessions start with\n  \"default_agent\": \"build\",\n  // my model\n  \"model\": \"p/m\"\n}",
         "{\n  \"a\": 1,\n  // my model\n  \"model\": \"p/m\"\n}"},
        {"default_agent given twice goes twice", "other", "{default_agent: 1, \"x\": 2, 'default_agent': 3}", "{\"x\": 2}"},
        {"CRLF line ends are kept for the new lines", "automation", "{\r\n  \"a\": 1\r\n}\r\n",
         "{\r\n  \"a\": 1,\r\n  \"plugin\": [\r\n    \"" + kEntry + "\"\r\n  ]\r\n}\r\n"},
        {"tab indentation is kept", "automation", "{\n\t\"a\": 1\n}",
         "{\n\t\"a\": 1,\n\t\"plugin\": [\n\t\t\"" + kEntry + "\"\n\t]\n}"},
        {"without a local copy of the plugin the plugin list is left alone", "automation", R"({"plugin": ["tidewatch"]})",
         "", std::nullopt},
        {"a non-object configuration starts over", "other", "[1, 2]", "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}"},
        {"other presets without default_agent change nothing", "Starter", R"({"plugin": "x"})", ""},
    };
    for (auto& c : cases) {
        fs::path dir = fresh_dir("seed");
        write_file(dir / "opencode.jsonc", c.before);
        auto seeded = seed_opencode_config(dir, c.preset, c.entry);
        ASSERT_TRUE(seeded) << c.label << ": " << seeded.error();
        const std::string after = read_file(dir / "opencode.jsonc");
        // An empty `after` is a marker for an unchanged file, so the comparison then falls back to
        // the text before.
        EXPECT_EQ(after, c.after.empty() ? c.before : c.after) << c.label;
        // Guards against a row whose expected text is itself malformed, for instance through a
        // missing comma.
        EXPECT_TRUE(parse_json5(after)) << c.label;
    }
}

// With no configuration present the seeding creates `opencode.jsonc` and puts `$schema` first. An
// existing `{}` does not get that member, as the row for the empty object above shows.
TEST(WorkspaceSeed, ANewFileHoldsTheSeededObject) {
    fs::path dir = fresh_dir("seed-new");
    ASSERT_TRUE(seed_opencode_config(dir, "starter", kEntry));
    EXPECT_EQ(read_file(dir / "opencode.jsonc"), "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {\n    " +
                                                     devtools_block("    ") + "\n  },\n  \"plugin\": [\n    \"" + kEntry +
                                                     "\"\n  ]\n}");
}

TEST(WorkspaceSeed, ChoosesTheConfigurationFile) {
    fs::path only_json = fresh_dir("seed-json");
    write_file(only_json / "opencode.json", "{}");
    // The existing `opencode.json` is edited where it is. A second file beside it would split the
    // settings, hence the check that no `opencode.jsonc` appears.
    ASSERT_TRUE(seed_opencode_config(only_json, "automation", kEntry));
    EXPECT_EQ(read_file(only_json / "opencode.json"), "{\n  \"plugin\": [\n    \"" + kEntry + "\"\n  ]\n}");
    EXPECT_FALSE(fs::exists(only_json / "opencode.jsonc"));

    // With both files present `opencode.jsonc` is chosen and the other is not touched. What is
    // written is covered by the tests above, so here it is enough that the text changed.
    fs::path both = fresh_dir("seed-both");
    write_file(both / "opencode.json", "{}");
    write_file(both / "opencode.jsonc", "{}");
    ASSERT_TRUE(seed_opencode_config(both, "automation", kEntry));
    EXPECT_EQ(read_file(both / "opencode.json"), "{}");
    EXPECT_NE(read_file(both / "opencode.jsonc"), "{}");
}

TEST(WorkspaceSeed, FindsTheShippedPluginAndNamesItByFileUrl) {
    // The space and the `#` are there for the URL check below: unescaped, a `#` would start the
    // fragment and cut the path short.
    fs::path resources = fresh_dir("seed-resources") / "a b#c";
    // The manifest is what identifies the folder; an empty object is enough for that.
    write_file(resources / "sidecars" / "plugins" / "tidewatch" / "package.json", "{}");
    auto found = find_scheduler_plugin(resources, std::nullopt);
    ASSERT_TRUE(found);
    // The result is compared in canonical form, because the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(*found, fs::canonical(resources / "sidecars" / "plugins" / "tidewatch"));
    std::string url = scheduler_plugin_entry(*found);
    // Four steps up from `tidewatch` pass `plugins`, `sidecars` and `a b#c` and end at the fresh
    // folder. That part is pasted in unescaped, so only the space and the `#` are expected as
    // `%20` and `%23`.
    EXPECT_EQ(url, "file://" + found->parent_path().parent_path().parent_path().parent_path().string() +
                       "/a%20b%23c/sidecars/plugins/tidewatch");

    // A folder without the plugin's manifest is not taken for it.
    fs::path empty = fresh_dir("seed-no-plugin");
    fs::create_directories(empty / "sidecars" / "plugins" / "tidewatch");
    auto none = find_scheduler_plugin(empty, std::nullopt);
    // The search may still turn up a plugin somewhere else on the machine, so the test accepts no
    // result or any path outside this folder.
    EXPECT_TRUE(!none || none->string().find(empty.string()) == std::string::npos);
}

TEST(WorkspaceSeed, AConfigurationThatDoesNotParseIsLeftAlone) {
    // A list closed by the wrong bracket, a comment that never ends, and a bare line break inside
    // a quoted string, which JSON5 forbids unless a backslash precedes it.
    for (std::string text : {std::string("{\"plugin\": [}"), std::string("{ /* open"), std::string("{\"a\": 'x\n'}")}) {
        fs::path dir = fresh_dir("seed-broken");
        write_file(dir / "opencode.jsonc", text);
        auto seeded = seed_opencode_config(dir, "starter", kEntry);
        ASSERT_FALSE(seeded) << text;
        // Only the start of the message is fixed, up to the file's path; the parser's reason
        // follows it.
        EXPECT_EQ(seeded.error().rfind("Failed to parse " + (dir / "opencode.jsonc").string() + ": ", 0), 0u) << seeded.error();
        EXPECT_EQ(read_file(dir / "opencode.jsonc"), text);
    }
}

TEST(WorkspaceSeed, ReadsJson5) {
    struct Case {
        std::string in;
        nlohmann::json want;
    };
    // Covers what JSON5 allows beyond JSON: bare keys, single quotes, trailing commas, comments,
    // and numbers such as `0x1F`, which is 16 + 15 = 31, `+2`, `.5` and `5.`. A backslash before a
    // line break joins the lines, so the result is `ab`, and `//` inside a string does not start a
    // comment.
    const Case cases[] = {
        {"{a: 1, 'b': 'it\\'s \"q\"', c: [1, 2,], // x\n}", {{"a", 1}, {"b", "it's \"q\""}, {"c", {1, 2}}}},
        {"/* lead */ {\"u\": \"\\u00e9\", \"h\": 0x1F, \"p\": +2, \"f\": .5, \"g\": 5.}",
         {{"u", "\u00e9"}, {"h", 31}, {"p", 2}, {"f", 0.5}, {"g", 5.0}}},
        {"{\"url\": \"http://x//y\", \"s\": 'a\\\nb'}", {{"url", "http://x//y"}, {"s", "ab"}}},
    };
    for (auto& [in, want] : cases) {
        auto got = parse_json5(in);
        ASSERT_TRUE(got) << in << ": " << got.error();
        // The JSON library compares numbers by value, so this does not tell whether `5.` was
        // stored as an integer or as a floating point number.
        EXPECT_EQ(*got, want) << in;
    }
}

}  // namespace
}  // namespace corvina::workspace
