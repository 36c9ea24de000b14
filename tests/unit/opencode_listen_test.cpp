// What OpenCode says about its port: the port of its listening line, and the
// output of an OpenCode that could not listen on its port.
#include "util/opencode_listen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvina {
namespace {

TEST(OpencodeListen, ReadsThePortOfTheListeningLine) {
    struct Case {
        std::string line;
        std::optional<uint16_t> want;
    } cases[] = {
        {"opencode server listening on http://127.0.0.1:4096", 4096},
        {"opencode server listening on http://127.0.0.1:41975\r", 41975},
        {"opencode server listening on http://localhost:5/", 5},
        {"opencode server listening on http://[::1]:6553", 6553},
        {"opencode server listening on http://[::1]", std::nullopt},
        {"opencode server listening on http://127.0.0.1", std::nullopt},
        {"opencode server listening on http://127.0.0.1:", std::nullopt},
        {"opencode server listening on http://127.0.0.1:0", std::nullopt},
        {"opencode server listening on http://127.0.0.1:65536", std::nullopt},
        {"opencode server listening on http://127.0.0.1:12a", std::nullopt},
        {"opencode server listening on ftp://127.0.0.1:21", std::nullopt},
        {"  opencode server listening on http://127.0.0.1:4096", std::nullopt},
        {"fake-opencode listening on 4096", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(opencode_listening_port(c.line), c.want) << c.line;
}

// Colour codes around the message don't hide it, and either spelling of "address already in use"
// counts. The word "Error" isn't enough: a broken configuration prints it too, and another port
// would not help there.
TEST(OpencodeListen, TellsAnOpencodeThatCouldNotListenFromOtherEnds) {
    struct Case {
        std::string output;
        bool want;
    } cases[] = {
        {"\x1b[91m\x1b[1mError: \x1b[0mUnexpected error\n\nServeError\n", true},
        {"listen EADDRINUSE: address already in use 127.0.0.1:4096", true},
        {"bind: Address already in use", true},
        {"Error: Config file at /home/u/.config/opencode/opencode.json is not valid JSON(C)", false},
        {"no port\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opencode_could_not_listen(c.output), c.want) << c.output;
}

}  // namespace
}  // namespace corvina
