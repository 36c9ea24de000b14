// The order of keys and mouse buttons on their way to the page: each waits
// for the page to receive the events of the other kind handed before it,
// what comes after a waiting event waits behind it, and nothing waits past
// its limit.
#include "util/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvina {
namespace {

constexpr int64_t kLimit = 1000;

// A small script of what happens: input from the display (key presses,
// buttons and other input such as key releases and moves, each with a name),
// the page saying how many key presses and buttons it received, and time
// passing. The view gets the names in the order it was handed them.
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
    void key(const std::string& name) { input(InputKind::key_press, name); }
    void button(const std::string& name) { input(InputKind::button, name); }
    void other(const std::string& name) { input(InputKind::other, name); }
    void replay() {
        for (auto& name : order.replay(now)) view.push_back(name);
    }
    void page(uint64_t keys, uint64_t buttons) {
        order.page_says(keys, buttons, now);
        replay();
    }
    void at(int64_t t) {
        now = t;
        replay();
    }
};

using Names = std::vector<std::string>;

TEST(InputOrder, KeysAndButtonsReachTheViewInTheOrderTheyWereMade) {
    struct Case {
        const char* what;
        void (*script)(Script&);
        Names want;
        bool still_waiting;
    };
    const std::vector<Case> cases = {
        {"keys the page has not received hold the click back",
         [](Script& r) {
             r.key("k1");
             r.other("release1");
             r.key("k2");
             r.button("down");
             r.button("up");
         },
         {"k1", "release1", "k2"}, true},
        {"the click goes once the page has received every key",
         [](Script& r) {
             r.key("k1");
             r.key("k2");
             r.button("down");
             r.button("up");
             r.page(1, 0);
             r.page(2, 0);
         },
         {"k1", "k2", "down", "up"}, false},
        {"keys typed after a click the page has not received wait for it",
         [](Script& r) {
             r.other("move");
             r.button("down");
             r.button("up");
             r.key("W");
             r.key("C");
             r.page(0, 1);
         },
         {"move", "down", "up"}, true},
        {"and go once the page has received the click",
         [](Script& r) {
             r.button("down");
             r.button("up");
             r.key("W");
             r.key("C");
             r.page(0, 2);
         },
         {"down", "up", "W", "C"}, false},
        {"moves, keys and buttons after a waiting event wait behind it, in order",
         [](Script& r) {
             r.key("k1");
             r.button("down");
             r.other("move");
             r.button("up");
             r.key("k2");
             r.button("down2");
             r.page(1, 0);  // the click goes; k2 waits for it
         },
         {"k1", "down", "move", "up"}, true},
        {"each waits for the other kind handed before it",
         [](Script& r) {
             r.key("k1");
             r.button("down");
             r.key("k2");
             r.button("down2");
             r.page(1, 0);
             r.page(1, 1);
             r.page(2, 1);
         },
         {"k1", "down", "k2", "down2"}, false},
        {"typing alone never waits",
         [](Script& r) {
             for (auto name : {"k1", "k2", "k3"}) {
                 r.key(name);
                 r.other(std::string("release ") + name);
             }
         },
         {"k1", "release k1", "k2", "release k2", "k3", "release k3"}, false},
        {"clicking alone never waits",
         [](Script& r) {
             for (auto name : {"down1", "up1", "down2", "up2"}) r.button(name);
         },
         {"down1", "up1", "down2", "up2"}, false},
        {"a page that keeps up keeps nothing waiting",
         [](Script& r) {
             r.key("k1");
             r.page(1, 0);
             r.button("down");
             r.button("up");
             r.page(1, 2);
             r.key("k2");
         },
         {"k1", "down", "up", "k2"}, false},
        {"a page that falls silent keeps the click no longer than the limit",
         [](Script& r) {
             r.key("k1");
             r.at(10);
             r.button("down");
             r.at(10 + kLimit - 1);
             r.at(10 + kLimit);
         },
         {"k1", "down"}, false},
        {"a slow page that moves on is waited for past the limit",
         [](Script& r) {
             r.key("k1");
             r.key("k2");
             r.key("k3");
             r.button("down");
             r.at(900);
             r.page(1, 0);
             r.at(1800);
         },
         {"k1", "k2", "k3"}, true},
        {"until it has caught up",
         [](Script& r) {
             r.key("k1");
             r.key("k2");
             r.button("down");
             r.at(900);
             r.page(1, 0);
             r.at(1800);
             r.page(2, 0);
         },
         {"k1", "k2", "down"}, false},
        {"each held event has its own limit, from when it came",
         [](Script& r) {
             r.key("k1");
             r.button("down");
             r.at(500);
             r.key("k2");
             r.at(kLimit);  // the click goes; k2 waits for it
             r.at(499 + kLimit);
         },
         {"k1", "down"}, true},
    };
    for (const auto& c : cases) {
        Script r;
        c.script(r);
        EXPECT_EQ(r.view, c.want) << c.what;
        EXPECT_EQ(r.order.waiting(), c.still_waiting) << c.what;
    }
}

// A page that missed an event of its own is waited for once, to the limit;
// later input waits only for later events.
TEST(InputOrder, AMissedEventIsForgivenAfterItsWait) {
    Script r;
    r.key("k1");
    r.key("k2");  // the page never receives this one
    r.page(1, 0);
    r.button("down");
    r.at(kLimit);
    EXPECT_EQ(r.view, (Names{"k1", "k2", "down"}));
    EXPECT_EQ(r.order.gave_up(), 1u);
    r.page(1, 1);
    r.key("k3");
    r.button("down2");
    EXPECT_TRUE(r.order.waiting()) << "a key handed since must still be waited for";
    r.page(2, 1);  // the page's count, one short of ours for good
    EXPECT_EQ(r.view.back(), "down2");
    EXPECT_FALSE(r.order.waiting());
}

// Key presses the page makes up itself (a composition's end) do not stand
// in for the user's: once its count goes past what was handed, the surplus
// is taken off.
TEST(InputOrder, KeysThePageMadeUpDoNotStandInForTheUsers) {
    Script r;
    r.key("k1");
    r.key("k2");
    r.page(3, 0);  // one of its own
    r.key("k3");
    r.button("down");
    EXPECT_TRUE(r.order.waiting()) << "the click went before the page received k3";
    r.page(4, 0);
    EXPECT_EQ(r.view, (Names{"k1", "k2", "k3", "down"}));
    EXPECT_FALSE(r.order.waiting());
}

// A new document counts from nought and lets everything held go at once.
TEST(InputOrder, ANewPageLetsTheHeldInputGo) {
    Script r;
    r.key("k1");
    r.button("down");
    r.key("k2");
    EXPECT_EQ(r.order.new_page(), (Names{"down", "k2"}));
    EXPECT_FALSE(r.order.waiting());
    EXPECT_FALSE(r.order.must_hold(InputKind::button));
    EXPECT_FALSE(r.order.must_hold(InputKind::key_press));
}

}  // namespace
}  // namespace corvina
