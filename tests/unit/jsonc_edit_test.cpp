// Editing a JSON5 document into a wanted value while keeping its text: only
// the members that differ change; comments, order, indentation and line ends
// of everything else stay byte for byte.
#include "util/json.h"
#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"

#include <gtest/gtest.h>

namespace corvina::workspace {
namespace {

// A user's hand-written file: line, block and trailing comments, a one-line
// object, a trailing comma after the last member.
const std::string kFixture = R"({
  // the model I use
  "$schema": "https://opencode.ai/config.json",
  "model": "p/big", /* chosen by hand */
  "compaction": {"tail_turns": 3}, // one line
  "mcp": {
    /* servers */
    "docs": { "type": "remote", "url": "https://docs.example/mcp" }, // trailing
    "tools": {
      "type": "local",
      "command": ["npx", "tools"] // runs locally
    }
  },
}
)";

// Changes the first occurrence only, so the text looked for must be long enough to hit the
// intended place. Expected results are built this way from kFixture, which keeps every byte
// outside the replaced part under test.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE records the failure but carries on, and replace at npos would throw, so a missing
    // text comes back unchanged.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Must stay equal in value to kFixture. A difference between the two would look like a wanted edit
// and break every row, the "nothing differs" one first. It is written without comments or trailing
// commas because json::parse refuses both by default.
json fixture_value() { return json::parse(R"({"$schema": "https://opencode.ai/config.json", "model": "p/big",
  "compaction": {"tail_turns": 3},
  "mcp": {"docs": {"type": "remote", "url": "https://docs.example/mcp"},
          "tools": {"type": "local", "command": ["npx", "tools"]}}})"); }

TEST(JsoncEditTo, ChangesOnlyTheMembersThatDiffer) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string want;
    };
    // Layout follows the surroundings. A member added to the one-line compaction object stays on
    // that line, while one added to mcp gets its own indented lines, and the closing brace of
    // tools gains the comma it lacked. At the top level a comma already follows mcp, so
    // small_model needs none before it and carries the trailing one itself.
    const Case cases[] = {
        {"nothing differs", [](json&) {}, kFixture},
        {"a text value", [](json& v) { v["model"] = "p/small"; }, replaced(kFixture, "\"p/big\"", "\"p/small\"")},
        {"a member added to a one-line object stays on the line",
         [](json& v) { v["compaction"]["auto"] = false; },
         replaced(kFixture, R"({"tail_turns": 3})", R"({"tail_turns": 3, "auto": false})")},
        {"one value inside a nested one-line object",
         [](json& v) { v["mcp"]["docs"]["url"] = "https://docs.example/v2"; },
         replaced(kFixture, "https://docs.example/mcp", "https://docs.example/v2")},
        {"a member added to an object over several lines",
         [](json& v) { v["mcp"]["web"] = json::parse(R"({"type": "remote", "url": "https://web.example"})"); },
         replaced(kFixture, "      \"command\": [\"npx\", \"tools\"] // runs locally\n    }\n",
                  "      \"command\": [\"npx\", \"tools\"] // runs locally\n    },\n    \"web\": {\n      \"type\": \"remote\",\n"
                  "      \"url\": \"https://web.example\"\n    }\n")},
        {"the last member removed with its lines; the comment after the comma before it stays",
         [](json& v) { v["mcp"].erase("tools"); },
         replaced(kFixture,
                  "}, // trailing\n    \"tools\": {\n      \"type\": \"local\",\n      \"command\": [\"npx\", \"tools\"] // runs "
                  "locally\n    }\n",
                  "} // trailing\n")},
        {"a member removed from the front takes the comments above it and ending its line",
         [](json& v) { v["mcp"].erase("docs"); },
         replaced(kFixture,
                  "    /* servers */\n    \"docs\": { \"type\": \"remote\", \"url\": \"https://docs.example/mcp\" }, // trailing\n",
                  "")},
        {"a new top-level member follows the trailing comma",
         [](json& v) { v["small_model"] = "p/s"; },
         replaced(kFixture, "    }\n  },\n}\n", "    }\n  },\n  \"small_model\": \"p/s\",\n}\n")},
        {"an array that differs is replaced, the comment after it stays",
         [](json& v) { v["mcp"]["tools"]["command"] = json::array({"npx", "tools", "--fast"}); },
         replaced(kFixture, R"(["npx", "tools"] // runs)", R"(["npx", "tools", "--fast"] // runs)")},
    };
    for (const auto& c : cases) {
        // A fresh value for each row keeps one row's change out of the next.
        json want = fixture_value();
        c.change(want);
        auto edited = edit_jsonc_to(kFixture, want);
        ASSERT_TRUE(edited) << c.name << ": " << edited.error();
        // The whole text is compared, so a stray change to a comment, a blank or a line end fails
        // as surely as a wrong value.
        EXPECT_EQ(*edited, c.want) << c.name;
    }
}

// The value with every member named "gone" removed, at any depth.
json without_gone(json v) {
    // Anything but an object comes back as it is, arrays included, so a "gone" inside an array
    // element would be kept.
    if (!v.is_object()) return v;
    v.erase("gone");
    // member is a reference into v, so the assignment puts the cleaned child back in place.
    for (auto& [key, member] : v.items()) member = without_gone(member);
    return v;
}

// A removed member takes its own comments: those right above it and the one
// ending its line. What belongs to its neighbours, or sits apart from it
// behind a blank line, stays.
TEST(JsoncEditTo, RemovedMemberTakesItsOwnComments) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Each row spells out the text before and after, and the removed member is the one named
    // "gone". Commas need as much care as comments: when the last member goes, the comma before it
    // goes too, but a comment behind that comma stays, so "a": 1, // one becomes "a": 1 // one. On
    // a line shared with another member, the comments above and at the end belong to both and
    // stay.
    const Case cases[] = {
        {"the line comment above it",
         "{\n  \"a\": 1,\n  // the agent new sessions use\n  \"gone\": \"build\",\n  // servers\n  \"c\": {}\n}",
         "{\n  \"a\": 1,\n  // servers\n  \"c\": {}\n}"},
        {"several comment lines and a block comment over lines",
         "{\n  \"a\": 1,\n  /* chosen\n     by hand */\n  // really\n  \"gone\": 2,\n  \"c\": 3\n}",
         "{\n  \"a\": 1,\n  \"c\": 3\n}"},
        {"a comment apart behind a blank line stays",
         "{\n  // Models\n\n  // the agent\n  \"gone\": 2,\n  \"c\": 3\n}", "{\n  // Models\n\n  \"c\": 3\n}"},
        {"the comment after the comma before it stays with that member",
         "{\n  \"a\": 1, // one\n  \"gone\": 2,\n  \"c\": 3\n}", "{\n  \"a\": 1, // one\n  \"c\": 3\n}"},
        {"the last member: its comment, its line and the comma before it",
         "{\n  \"a\": 1, // one\n  // the agent\n  \"gone\": 2\n}", "{\n  \"a\": 1 // one\n}"},
        {"the last member with a comment ending its line", "{\n  \"a\": 1,\n  \"gone\": 2 // the agent\n}",
         "{\n  \"a\": 1\n}"},
        {"the first member: the comment beside the opening brace stays",
         "{ // settings\n  // the agent\n  \"gone\": 2,\n  \"c\": 3\n}", "{ // settings\n  \"c\": 3\n}"},
        {"a comment ending its line, and the one above it",
         "{\n  // above\n  \"gone\": 2, /* beside */\n  \"c\": 3\n}", "{\n  \"c\": 3\n}"},
        {"a member sharing its line leaves the line's comment",
         "{\n  // both\n  \"a\": 1, \"gone\": 2, // both too\n  \"c\": 3\n}",
         "{\n  // both\n  \"a\": 1, // both too\n  \"c\": 3\n}"},
        {"a member spanning lines, inside a nested object",
         "{\n  \"mcp\": {\n    // docs server\n    \"gone\": {\n      \"x\": 1\n    },\n    // tools\n    \"t\": {}\n  }\n}",
         "{\n  \"mcp\": {\n    // tools\n    \"t\": {}\n  }\n}"},
        {"CRLF line ends", "{\r\n  \"a\": 1,\r\n  // agent\r\n  \"gone\": 2, /* x */\r\n  \"c\": 3\r\n}",
         "{\r\n  \"a\": 1,\r\n  \"c\": 3\r\n}"},
        {"a comment-like text inside the value before stays",
         "{\n  \"a\": \"// not a comment\",\n  \"gone\": 2\n}", "{\n  \"a\": \"// not a comment\"\n}"},
    };
    for (const auto& c : cases) {
        auto before = parse_json5(c.before);
        ASSERT_TRUE(before) << c.name;
        // The wanted value comes from the text itself, so the removal is the only difference.
        // edit_jsonc_to is not told what was removed; it has to find that by comparing the value
        // with the text.
        json wanted = without_gone(*before);
        auto edited = edit_jsonc_to(c.before, wanted);
        ASSERT_TRUE(edited) << c.name << ": " << edited.error();
        EXPECT_EQ(*edited, c.after) << c.name;
    }
}

TEST(JsoncEditTo, KeepsLineEndsTabsAndKeysGivenTwice) {
    const std::string crlf = "{\r\n\t\"a\": 1, // one\r\n\t\"b\": {\r\n\t\t\"x\": true\r\n\t}\r\n}";
    auto edited = edit_jsonc_to(crlf, json::parse(R"({"a": 1, "b": {"x": true, "y": [1, 2]}})"));
    ASSERT_TRUE(edited) << edited.error();
    // New lines take over the file's own style: \r\n ends and one tab for each level, so "y" has
    // two tabs and its elements three. "x" was the last member and gains a comma.
    EXPECT_EQ(*edited, "{\r\n\t\"a\": 1, // one\r\n\t\"b\": {\r\n\t\t\"x\": true,\r\n\t\t\"y\": [\r\n\t\t\t1,\r\n\t\t\t2\r\n\t\t]\r\n\t}\r\n}");

    // A reader keeps the last of a key given twice: that one is edited, and a
    // removal takes every copy so no earlier one comes back.
    const std::string twice = "{\"k\": 1, \"k\": 2, \"z\": 0}";
    // The last copy holds the value a reader sees, so 2 becomes 3 and the earlier 1 is left alone.
    auto set = edit_jsonc_to(twice, json{{"k", 3}, {"z", 0}});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, "{\"k\": 1, \"k\": 3, \"z\": 0}");
    // Taking only the last copy would bring "k": 1 back to life, so both go, each with its comma.
    auto gone = edit_jsonc_to(twice, json{{"z", 0}});
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_EQ(*gone, "{\"z\": 0}");
}

// A file saved with a byte-order mark is edited like any other; the mark
// stays where it is.
TEST(JsoncEditTo, AByteOrderMarkStaysAndIsEditedAround) {
    // The three bytes of U+FEFF in UTF-8. The rows below leave the mark out of their expected
    // text; the loop puts it in front of both the input and the result.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string want;
    };
    // A changed value, an added member and a removed one each edit at a different kind of place,
    // and all three must land right although the mark shifts every position by three bytes.
    const Case cases[] = {
        {"a value", [](json& v) { v["mcp"]["tools"]["command"][1] = "tools2"; },
         replaced(kFixture, R"(["npx", "tools"])", R"(["npx", "tools2"])")},
        {"a member added", [](json& v) { v["small_model"] = "p/s"; },
         replaced(kFixture, "    }\n  },\n}\n", "    }\n  },\n  \"small_model\": \"p/s\",\n}\n")},
        {"a member removed", [](json& v) { v["mcp"].erase("docs"); },
         replaced(kFixture,
                  "    /* servers */\n    \"docs\": { \"type\": \"remote\", \"url\": \"https://docs.example/mcp\" }, // trailing\n",
                  "")},
    };
    for (const auto& c : cases) {
        json want = fixture_value();
        c.change(want);
        auto edited = edit_jsonc_to(bom + kFixture, want);
        ASSERT_TRUE(edited) << c.name << ": " << edited.error();
        EXPECT_EQ(*edited, bom + c.want) << c.name;
    }
    auto scanned = scan_jsonc(bom + "{\"a\": 1}");
    ASSERT_TRUE(scanned) << scanned.error();
    // Positions count from the start of the text, mark included, so the opening brace is at 3 and
    // not at 0.
    EXPECT_EQ(scanned->begin, 3u);
    auto opened = edit_jsonc_to(bom + "{}", json{{"a", 1}});
    ASSERT_TRUE(opened) << opened.error();
    // An empty object is opened over several lines, indented by two spaces. No line end follows
    // the closing brace, as there was none before.
    EXPECT_EQ(*opened, bom + "{\n  \"a\": 1\n}");
    // A mark followed only by white space counts as an empty file: a new document is written
    // behind the mark and ends with a line end.
    auto fresh = edit_jsonc_to(bom + "\n", json{{"a", 1}});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(*fresh, bom + "{\n  \"a\": 1\n}\n");
    // The mark opens the text only: anywhere else it is no white space.
    EXPECT_FALSE(scan_jsonc("{\"a\": " + bom + "1}"));
}

TEST(JsoncEditTo, NewFilesAndRefusals) {
    // Text of white space alone is taken as a new file. The old blanks are dropped, and the
    // document is written with two spaces for each level and a closing line end.
    auto fresh = edit_jsonc_to(" \n", json{{"mcp", {{"a", {{"type", "local"}}}}}});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(*fresh, "{\n  \"mcp\": {\n    \"a\": {\n      \"type\": \"local\"\n    }\n  }\n}\n");

    // Text that is not one JSON5 value is never replaced by a new document.
    for (const char* text : {"{ \"a\": 1", "{\"a\": 1} trailing", "[1] [2]"}) {
        // The rows are an object left open, text after a complete value, and two values in a row.
        // The first two do contain a readable "a", yet the answer must be an error and not an edit
        // of the part that could be read.
        auto refused = edit_jsonc_to(text, json{{"a", 2}});
        EXPECT_FALSE(refused) << text;
    }
}

}  // namespace
}  // namespace corvina::workspace
