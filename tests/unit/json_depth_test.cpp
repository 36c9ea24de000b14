// Every reader of text from outside the process refuses a document nested
// deeper than the core walks safely, and reads one at the limit as before.
#include "orchestrator/records.h"
#include "util/child_record.h"
#include "util/json.h"
#include "workspace/json5_reader.h"
#include "workspace/record_reader.h"

#include <gtest/gtest.h>

#include <tuple>

#include <functional>

namespace corvina {
namespace {

const std::string kTooDeep = "nested deeper than 512 levels";

// `depth` arrays, or objects under the key "a", around the number 1.
std::string nested(int depth, bool objects) {
    std::string out;
    out.reserve(static_cast<size_t>(depth) * 6 + 1);
    for (int i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
    out += "1";
    for (int i = 0; i < depth; ++i) out += objects ? "}" : "]";
    return out;
}

// The reader's error, or "" when it read the text.
using Reader = std::function<std::string(const std::string&)>;

template <class R>
std::string error_of(const R& result) {
    return result ? std::string() : result.error();
}

TEST(JsonDepth, EveryOutsideReaderRefusesDeepNestingOnly) {
    // The workspace's files are read for the user, who is told in Chinese.
    const std::string user_words = "嵌套超过 512 层";
    const std::tuple<const char*, Reader, const std::string&> readers[] = {
        {"parse_json_limited", [](const std::string& t) { return error_of(parse_json_limited(t)); }, kTooDeep},
        {"orchestrator records", [](const std::string& t) { return error_of(orchestrator::parse_json_strict(t)); }, kTooDeep},
        {"workspace records", [](const std::string& t) { return error_of(workspace::parse_strict_json(t)); }, user_words},
        {"OpenCode configuration", [](const std::string& t) { return error_of(workspace::parse_json5(t)); }, user_words},
        {"child record", [](const std::string& t) { return error_of(parse_child_record(t)); }, kTooDeep},
    };
    const struct {
        int depth;
        bool refused;
    } depths[] = {{1, false}, {511, false}, {512, false}, {513, true}, {2000, true}, {40000, true}, {400000, true}};
    for (const auto& [name, read, too_deep] : readers) {
        for (const auto& d : depths) {
            for (bool objects : {false, true}) {
                std::string error = read(nested(d.depth, objects));
                EXPECT_EQ(error.find(too_deep) != std::string::npos, d.refused)
                    << name << ", depth " << d.depth << (objects ? " objects" : " arrays") << ": " << error;
            }
        }
    }
}

// The guard sits before the reader's own checks, which still see every event.
TEST(JsonDepth, ReadersKeepTheirOwnChecks) {
    EXPECT_EQ(error_of(orchestrator::parse_json_strict(R"({"a":1,"a":2})")),
              "Failed to read JSON: duplicate field `a`");
    EXPECT_EQ(error_of(workspace::parse_strict_json(R"({"x":{"a":1,"a":2}})")), "duplicate field `a`");
    EXPECT_EQ(error_of(orchestrator::parse_json_strict("[" + nested(600, true) + "]")),
              "Failed to read JSON: " + kTooDeep);
    auto five = workspace::parse_json5("{a: [1, 2,], /* note */ b: 'x'}");
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(five->dump(), R"({"a":[1,2],"b":"x"})");
    auto broken = parse_json_limited("[1,");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("syntax error"), std::string::npos) << broken.error();
    EXPECT_NE(broken.error()[0], '[') << "the exception tag stays out: " << broken.error();
}

}  // namespace
}  // namespace corvina
