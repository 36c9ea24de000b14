// The permission set of the page: the granted operations, their scopes and
// the access check every facility call passes.
#include "lib/app_config.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace corvina {
namespace {

// The last field marks a page of the app's own origin. The test for other origins changes just
// that flag and keeps both names.
const config::CallSite kMainPage{"main", "main", true};

TEST(HostAcl, GrantsExactlyTheListedOperationsPerFacility) {
    // Two tallies over one pass: the map counts per facility, the set catches an operation granted
    // twice.
    std::map<std::string, int> per_facility;
    std::set<std::string> names;
    for (auto& op : config::granted_operations()) {
        ++per_facility[std::string(op.facility)];
        // `insert` reports false in `second` when the name is already there, so a duplicate is
        // named outright and not just seen as a count that is one too high.
        EXPECT_TRUE(names.insert(std::string(op.facility) + "." + std::string(op.operation)).second)
            << op.facility << "." << op.operation << " is listed twice";
    }
    // These counts add up to the 110 checked below; granting or dropping an operation means
    // changing both. Comparing whole maps also catches a facility that is not listed here at all.
    const std::map<std::string, int> want = {
        {"app", 7},    {"event", 4},   {"path", 8},    {"image", 5},  {"resource", 1},
        {"menu", 22},  {"tray", 11},   {"webview", 5}, {"window", 30}, {"dialog", 2},
        {"http", 5},   {"opener", 3},  {"process", 2}, {"updater", 4}, {"deep-link", 1},
    };
    EXPECT_EQ(per_facility, want);
    EXPECT_EQ(config::granted_operations().size(), 110u);
}

TEST(HostAcl, AccessCheckAdmitsGrantedOperationsOfLocalPages) {
    // A sample of twelve, not the full list; the counts in the test above guard the rest.
    const char* granted[][2] = {
        {"window", "close"},     {"window", "minimize"},      {"window", "toggle_maximize"},
        {"window", "start_dragging"}, {"webview", "set_zoom"}, {"dialog", "open"},
        {"dialog", "save"},      {"http", "fetch"},           {"opener", "reveal_item_in_dir"},
        {"process", "restart"},  {"updater", "check"},        {"deep-link", "get_current"},
    };
    for (auto& [facility, operation] : granted) {
        auto r = config::check_access(facility, operation, kMainPage);
        // The result is unwrapped on the following lines, so a refusal has to end the test here.
        ASSERT_TRUE(r) << facility << "." << operation << ": " << r.error();
        EXPECT_EQ((*r)->facility, facility);
        EXPECT_EQ((*r)->operation, operation);
    }
}

TEST(HostAcl, RefusesEverythingElseWithTheHostText) {
    // Three kinds of refusal: an operation that a known facility does not grant, such as
    // window.set_title; facilities with no grants at all, such as shell; and empty names.
    const char* refused[][2] = {
        {"window", "set_title"},  {"window", "set_decorations"}, {"window", "set_size"},
        {"window", "set_focus"},  {"dialog", "message"},         {"dialog", "ask"},
        {"dialog", "confirm"},    {"shell", "execute"},          {"shell", "spawn"},
        {"shell", "kill"},        {"shell", "stdin_write"},      {"shell", "open"},
        {"deep-link", "register"}, {"deep-link", "is_registered"}, {"webview", "create_webview_window"},
        {"webview", "clear_all_browsing_data"}, {"app", "hide"}, {"app", "set_app_theme"},
        {"single-instance", "anything"}, {"", ""},
    };
    for (auto& [facility, operation] : refused) {
        auto r = config::check_access(facility, operation, kMainPage);
        ASSERT_FALSE(r) << facility << "." << operation;
        // The text is put together from the names as the caller gave them, so the empty pair
        // expects "Command . not allowed by ACL".
        EXPECT_EQ(r.error(), std::string("Command ") + facility + "." + operation + " not allowed by ACL");
    }
}

TEST(HostAcl, PagesOfOtherOriginsAreGrantedNothing) {
    // The names match the main page and app.version is granted to local pages, as the last check
    // shows, so the origin flag alone causes the refusal.
    config::CallSite remote{"main", "main", false};
    auto r = config::check_access("app", "version", remote);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Command app.version not allowed by ACL");
    config::CallSite other_window{"settings", "settings", true};
    EXPECT_TRUE(config::check_access("app", "version", other_window));  // the grant covers every window
}

TEST(HostAcl, ScopedOperationsCarryTheirCommandScopes) {
    // All five http operations carry a scope, but only one of the three opener operations does.
    std::map<std::string, int> want = {{"http.fetch", 2},         {"http.fetch_send", 3},
                                       {"http.fetch_read_body", 4}, {"http.fetch_cancel", 5},
                                       {"http.fetch_cancel_body", 6}, {"opener.open_path", 1}};
    for (auto& op : config::granted_operations()) {
        std::string name = std::string(op.facility) + "." + std::string(op.operation);
        auto it = want.find(name);
        // An operation absent from the map must have scope 0, so a scope attached to any other
        // operation fails too.
        EXPECT_EQ(op.command_scope, it == want.end() ? 0 : it->second) << name;
    }
    // Ids 2 to 6 belong to the http operations and hold the same four patterns: each scheme once
    // plain and once with a port and path.
    for (int id = 2; id <= 6; ++id) {
        auto s = config::command_scope(id);
        EXPECT_EQ(s.allow, (std::vector<std::string>{"http://*", "https://*", "http://*:*/*", "https://*:*/*"})) << id;
        EXPECT_TRUE(s.deny.empty());
    }
    // 7 is one past the highest id in use; asking for it gives an empty allow list, not an error.
    EXPECT_TRUE(config::command_scope(7).allow.empty());
    EXPECT_EQ(config::opener_scope().allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(HostAcl, PathScopesListTheTenBaseFolders) {
    const std::vector<std::string> bases = {"$HOME",  "$DESKTOP", "$DOCUMENT", "$DOWNLOAD", "$PICTURE",
                                            "$VIDEO", "$AUDIO",   "$TEMP",     "$APPDATA",  "$LOCALDATA"};
    std::vector<std::string> open_path, assets;
    for (auto& b : bases) {
        open_path.push_back(b);
        open_path.push_back(b + "/**/*");
        assets.push_back(b + "/**");
    }
    EXPECT_EQ(config::command_scope(1).allow, open_path);
    EXPECT_TRUE(config::command_scope(1).deny.empty());
    EXPECT_EQ(config::asset_protocol_scope(), assets);
}

}  // namespace
}  // namespace corvina
