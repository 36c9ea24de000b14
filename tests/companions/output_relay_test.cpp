// The daemon's relay of OpenCode's output: every byte passes, whole lines
// reach the handler however the writes split them, and a stop carries what
// is already in the pipe and ends while another process still holds it open.
#include "tarnwell-orchestrator/output_relay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace companion_test {
namespace {

struct Sink {
    int fds[2] = {-1, -1};
    Sink() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Sink() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // Everything written so far (the write end closes first).
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }
};

void put(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

TEST(OutputRelay, CarriesEveryByteAndHandsOverWholeLines) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"one write", {"a\nopencode server listening on http://127.0.0.1:1\n"}, {"a", "opencode server listening on http://127.0.0.1:1"}},
        {"a line split across writes", {"opencode server lis", "tening on x\nta", "il"}, {"opencode server listening on x"}},
        {"empty lines", {"\n\nz\n"}, {"", "", "z"}},
        {"no newline at all", {"partial"}, {}},
    };
    for (const auto& c : cases) {
        Sink sink;
        std::mutex mutex;
        std::vector<std::string> lines;
        orchestrator::OutputRelay relay(
            [&](const std::string& line) {
                std::lock_guard lock(mutex);
                lines.push_back(line);
            },
            sink.fds[1]);
        auto fd = relay.open();
        ASSERT_TRUE(fd) << c.name;
        int writer = ::dup(*fd);  // the child's copy
        relay.start();
        std::string all;
        for (const auto& w : c.writes) {
            put(writer, w);
            all += w;
        }
        ::close(writer);
        relay.stop();
        EXPECT_EQ(sink.drain(), all) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(OutputRelay, StopCarriesWhatIsWaitingAndEndsWhileTheWriteEndStaysOpen) {
    Sink sink;
    std::vector<std::string> lines;
    orchestrator::OutputRelay relay([&](const std::string& line) { lines.push_back(line); }, sink.fds[1]);
    auto fd = relay.open();
    ASSERT_TRUE(fd);
    int writer = ::dup(*fd);  // a process that outlived the child would hold this
    relay.start();
    put(writer, "last words\n");
    relay.stop();
    EXPECT_EQ(sink.drain(), "last words\n");
    EXPECT_EQ(lines, std::vector<std::string>{"last words"});
    ::close(writer);
}

}  // namespace
}  // namespace companion_test
