// The order of keys and mouse buttons on their way to the page: a button
// waits for the page to receive the keys handed before it, what comes after
// a waiting button waits behind it, and no button waits past its limit.
#include "util/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvina {
namespace {

constexpr int64_t kLimit = 1000;

// A small script of what happens: input from the display ("k" key press,
// "r" key release, "b" button, "m" motion, each with a name), the page
// saying how many key presses it received ("page N"), and time passing
// ("at T"). Answers the names in the order the view got them.
struct Script {
    InputOrder<std::string> order{kLimit};
    std::vector<std::string> view;
    int64_t now = 0;

    void input(InputKind kind, const std::string& name) {
        if (order.must_hold(kind)) {
            order.hold(kind, name, now);
        } else {
            order.handed(kind);
            view.push_back(name);
        }
    }
    void replay() {
        for (auto& name : order.replay(now)) view.push_back(name);
    }
    void page(uint64_t received) {
        order.page_says(received);
        replay();
    }
    void at(int64_t t) {
        now = t;
        replay();
    }
};

TEST(InputOrder, ButtonsWaitForTheKeysHandedBeforeThem) {
    struct Case {
        const char* what;
        void (*script)(Script&);
        std::vector<std::string> want;
        bool still_waiting;
    };
    const std::vector<Case> cases = {
        {"keys the page has not received hold the click back",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.input(InputKind::other, "r1");
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::button, "down");
             r.input(InputKind::button, "up");
         },
         {"k1", "r1", "k2"}, true},
        {"the click goes once the page has received every key",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::button, "down");
             r.input(InputKind::button, "up");
             r.page(1);
             r.page(2);
         },
         {"k1", "k2", "down", "up"}, false},
        {"keys and moves after a waiting click wait behind it, in order",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.input(InputKind::button, "down");
             r.input(InputKind::other, "move");
             r.input(InputKind::button, "up");
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::button, "down2");
             r.page(1);
         },
         {"k1", "down", "move", "up", "k2"}, true},
        {"a second click waits for the keys replayed before it",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.input(InputKind::button, "down");
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::button, "down2");
             r.page(1);
             r.page(2);
         },
         {"k1", "down", "k2", "down2"}, false},
        {"keys never wait on their own, a click with every key received never waits",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.page(1);
             r.input(InputKind::button, "down");
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::key_press, "k3");
             r.input(InputKind::other, "move");
         },
         {"k1", "down", "k2", "k3", "move"}, false},
        {"a page that falls silent keeps the click no longer than the limit",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.at(10);
             r.input(InputKind::button, "down");
             r.at(10 + kLimit - 1);
             r.at(10 + kLimit);
         },
         {"k1", "down"}, false},
        {"each held button has its own limit, from when it came",
         [](Script& r) {
             r.input(InputKind::key_press, "k1");
             r.input(InputKind::button, "down");
             r.at(500);
             r.input(InputKind::key_press, "k2");
             r.input(InputKind::button, "down2");
             r.at(kLimit);  // the first goes; the second waits for k2
             r.at(499 + kLimit);
         },
         {"k1", "down", "k2"}, true},
    };
    for (const auto& c : cases) {
        Script r;
        c.script(r);
        EXPECT_EQ(r.view, c.want) << c.what;
        EXPECT_EQ(r.order.waiting(), c.still_waiting) << c.what;
    }
}

// A page that missed a key of its own is waited for once, to the limit;
// later clicks wait only for later keys.
TEST(InputOrder, AMissedKeyIsForgivenAfterItsWait) {
    Script r;
    r.input(InputKind::key_press, "k1");
    r.input(InputKind::key_press, "k2");  // the page never receives this one
    r.page(1);
    r.input(InputKind::button, "down");
    r.at(kLimit);
    EXPECT_EQ(r.view, (std::vector<std::string>{"k1", "k2", "down"}));
    r.input(InputKind::key_press, "k3");
    r.input(InputKind::button, "down2");
    EXPECT_TRUE(r.order.waiting()) << "a key handed since must still be waited for";
    r.page(2);  // the page's count, one short of ours for good
    EXPECT_EQ(r.view.back(), "down2");
    EXPECT_FALSE(r.order.waiting());
}

// A new document counts from nought and lets everything held go at once.
TEST(InputOrder, ANewPageLetsTheHeldInputGo) {
    Script r;
    r.input(InputKind::key_press, "k1");
    r.input(InputKind::button, "down");
    r.input(InputKind::key_press, "k2");
    EXPECT_EQ(r.order.new_page(), (std::vector<std::string>{"down", "k2"}));
    EXPECT_FALSE(r.order.waiting());
    EXPECT_FALSE(r.order.must_hold(InputKind::button));
    EXPECT_EQ(r.order.handed_keys(), 0u);
}

}  // namespace
}  // namespace corvina
