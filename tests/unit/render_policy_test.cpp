// The web view's drawing choice: the setting wins, else the presence of a GPU render node.
#include "util/render_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvina {
namespace {

namespace fs = std::filesystem;

// Only the exact lower-case words "always" and "never" override the render node. Empty, "auto" and
// unknown text leave the choice to it, so "ALWAYS" without a node gives never.
TEST(RenderPolicy, SettingWinsElseRenderNodeDecides) {
    struct Case {
        const char* setting;
        bool render_node;
        Acceleration want;
    } cases[] = {
        {"", true, Acceleration::webkit_default},        {"", false, Acceleration::never},
        {"always", false, Acceleration::webkit_default}, {"always", true, Acceleration::webkit_default},
        {"never", true, Acceleration::never},            {"never", false, Acceleration::never},
        {"auto", true, Acceleration::webkit_default},    {"auto", false, Acceleration::never},
        {"ALWAYS", false, Acceleration::never},          {"yes please", true, Acceleration::webkit_default},
    };
    for (auto [setting, node, want] : cases) EXPECT_EQ(choose_acceleration(setting, node), want) << setting << " " << node;
}

TEST(RenderPolicy, RenderNodeFoundOnlyAmongRenderDevices) {
    fs::path dri = fs::temp_directory_path() / "render_policy_dri";
    // The folder's name is the same in each run, so leftovers of an interrupted run must go before
    // the missing-folder check.
    fs::remove_all(dri);
    EXPECT_FALSE(has_gpu_render_node(dri)) << "missing folder";
    fs::create_directories(dri / "by-path");
    // Plain files are enough, since the entry's name decides: neither card0 nor the by-path folder
    // counts, and renderD128 does.
    std::ofstream(dri / "card0").put('x');
    EXPECT_FALSE(has_gpu_render_node(dri)) << "a display card alone";
    std::ofstream(dri / "renderD128").put('x');
    EXPECT_TRUE(has_gpu_render_node(dri));
    fs::remove_all(dri);
}

}  // namespace
}  // namespace corvina
