// next_restart_delay: the delay series, its ceiling, the reset window, the
// pending and disabled cases, with a manual clock.
#include "util/restart_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvina {
namespace {

using namespace std::chrono_literals;

// Fails right after every start; returns the delays given, until none.
std::vector<uint64_t> delays_of_failing_child(RestartBackoff& p, ManualClock& clock) {
    std::vector<uint64_t> out;
    for (int i = 0; i < 20; ++i) {
        p.last_start = clock.now();
        clock.advance(50ms);
        auto next = next_restart_delay(p, clock.now());
        if (!next) break;
        out.push_back(next->delay_ms);
        p.pending = false;  // the restart task carried it out
    }
    return out;
}

TEST(RestartBackoff, SeriesDoublesToTheCeilingAndStopsAfterTen) {
    ManualClock clock;
    RestartBackoff p;
    auto delays = delays_of_failing_child(p, clock);
    std::vector<uint64_t> want{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000};
    EXPECT_EQ(delays, want);
    EXPECT_EQ(p.attempts, 10u);
    EXPECT_FALSE(p.last_start);  // cleared even when exhausted
    EXPECT_FALSE(p.pending);
}

TEST(RestartBackoff, EachScheduleArmsThePolicy) {
    ManualClock clock;
    RestartBackoff p;
    p.last_start = clock.now();
    auto first = next_restart_delay(p, clock.now());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->generation, 1u);
    EXPECT_EQ(p.generation, 1u);
    EXPECT_TRUE(p.pending);
    EXPECT_FALSE(p.last_start);
    // Another failure report while the restart waits changes nothing.
    EXPECT_FALSE(next_restart_delay(p, clock.now()));
    EXPECT_EQ(p.generation, 1u);
    EXPECT_EQ(p.attempts, 1u);
}

TEST(RestartBackoff, RunLongerThanTheWindowStartsANewSeries) {
    struct Case {
        std::chrono::milliseconds ran;
        uint64_t want_delay;
    } cases[] = {
        {301s, 1000},        // more than 300 whole seconds: forgiven
        {300s, 8000},        // exactly 300: not
        {300s + 999ms, 8000},  // still 300 whole seconds
        {10s, 8000},
    };
    for (auto& c : cases) {
        ManualClock clock;
        RestartBackoff p;
        p.attempts = 3;
        p.last_start = clock.now();
        clock.advance(c.ran);
        auto next = next_restart_delay(p, clock.now());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->delay_ms, c.want_delay) << c.ran.count();
    }
}

TEST(RestartBackoff, ExhaustedSeriesResumesOnlyAfterAReset) {
    ManualClock clock;
    RestartBackoff p;
    p.attempts = 10;
    EXPECT_FALSE(next_restart_delay(p, clock.now()));
    // Without a last start the window cannot forgive anything.
    clock.advance(3600s);
    EXPECT_FALSE(next_restart_delay(p, clock.now()));
    p.reset_for_stop();
    auto next = next_restart_delay(p, clock.now());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->delay_ms, 1000u);
}

TEST(RestartBackoff, DisabledOrOverflowingPolicies) {
    ManualClock clock;
    RestartBackoff off;
    off.enabled = false;
    EXPECT_FALSE(next_restart_delay(off, clock.now()));
    EXPECT_EQ(off.generation, 0u);

    RestartBackoff huge;
    huge.base_delay_ms = UINT64_MAX / 4;
    huge.max_delay_ms = 123;
    huge.attempts = 5;
    auto next = next_restart_delay(huge, clock.now());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->delay_ms, 123u);
}

TEST(RestartBackoff, StopsResetOrKeepTheSeries) {
    RestartBackoff p;
    p.attempts = 4;
    p.pending = true;
    p.generation = 7;
    p.last_start = MonoTime{};
    p.reset_keeping_attempts();
    EXPECT_EQ(p.attempts, 4u);
    EXPECT_FALSE(p.pending);
    EXPECT_FALSE(p.last_start);
    EXPECT_EQ(p.generation, 8u);
    p.reset_for_stop();
    EXPECT_EQ(p.attempts, 0u);
    EXPECT_EQ(p.generation, 9u);
}

}  // namespace
}  // namespace corvina
