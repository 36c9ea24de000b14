// The Tarnwell server's state and token files, the port rules built on them
// and the remote-access addresses.
#include "lib/app.h"
#include "support/test_env.h"
#include "tarnwell_server/files.h"
#include "tarnwell_server/manager.h"
#include "util/unique_fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>

namespace corvina::tarnwell_server {
namespace {

namespace fs = std::filesystem;

class ServerFiles : public ::testing::Test {
protected:
    HeadlessApp app;
    fs::path state = *tarnwell_server_state_path(app);
    fs::path tokens = *tarnwell_server_tokens_path(app);
    void SetUp() override {
        fs::remove(state);
        fs::remove(tokens);
    }
};

TEST_F(ServerFiles, StateFileVersionsPortsAndReservations) {
    EXPECT_EQ(remembered_tarnwell_server_port(app, "/a").value(), std::nullopt);
    EXPECT_TRUE(reserved_tarnwell_server_ports(app, "/a").value().empty());
    ASSERT_TRUE(save_tarnwell_server_state(app, " /a ", 48001));
    EXPECT_EQ(json::parse(testing::read_file(state)), json::parse(R"({"version":3,"workspace_ports":{"/a":48001},"preferred_port":null})"));
    EXPECT_EQ(remembered_tarnwell_server_port(app, "/a").value(), 48001);
    EXPECT_EQ(reserved_tarnwell_server_ports(app, "/b").value(), (std::set<uint16_t>{48001}));
    EXPECT_TRUE(reserved_tarnwell_server_ports(app, "/a  ").value().empty());

    struct Case {
        std::string text;
        std::optional<uint16_t> remembered;
    } cases[] = {
        {R"({"version":2,"preferred_port":8787})", std::nullopt},
        {R"({"version":2,"preferred_port":9000})", 9000},
        {R"({"version":3,"workspace_ports":{"/x":1},"preferred_port":9000})", std::nullopt},
    };
    for (auto& c : cases) {
        testing::write_file(state, c.text);
        EXPECT_EQ(remembered_tarnwell_server_port(app, "/a").value(), c.remembered) << c.text;
    }
    testing::write_file(state, R"({"preferred_port":9000})");
    auto failed = remembered_tarnwell_server_port(app, "/a");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to parse " + state.string() + ": missing field `version`");
    EXPECT_FALSE(save_tarnwell_server_state(app, "/a", 1));
    EXPECT_EQ(testing::read_file(state), R"({"preferred_port":9000})");  // never overwritten
}

TEST_F(ServerFiles, TokensAreMadeOnceFiledUnderTheKeyAsGivenAndKeepTheirVersion) {
    auto a = tarnwell_server_tokens_for(app, "/a");
    ASSERT_TRUE(a);
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(a->client_token, uuid));
    EXPECT_NE(a->client_token, a->host_token);
    EXPECT_EQ(tarnwell_server_tokens_for(app, "/a")->client_token, a->client_token);
    EXPECT_NE(tarnwell_server_tokens_for(app, " /a")->client_token, a->client_token);
    ASSERT_TRUE(update_tarnwell_server_tokens(app, "/a", "owner"));
    EXPECT_EQ(tarnwell_server_tokens_for(app, "/a")->owner_token, "owner");

    testing::write_file(tokens, R"({"version":0,"workspaces":{"":{"client_token":"c","host_token":"h","updated_at":1}}})");
    auto empty_key = tarnwell_server_tokens_for(app, "");
    ASSERT_TRUE(empty_key);
    EXPECT_EQ(empty_key->owner_token, std::nullopt);
    ASSERT_TRUE(update_tarnwell_server_tokens(app, "", "o"));
    auto written = json::parse(testing::read_file(tokens));
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["workspaces"][""]["owner_token"], "o");
}

TEST(RemoteAccess, AddressesFromHostNameAndDefaultRoute) {
    struct Case {
        std::string host;
        std::optional<std::string> lan;
        std::optional<std::string> connect, mdns;
    } cases[] = {
        {"box.local.local", std::nullopt, "http://box.local:5", "http://box.local:5"},
        {" box ", std::string("10.0.0.2"), "http://10.0.0.2:5", "http://box.local:5"},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        auto urls = remote_access_urls_from(c.host, c.lan, 5);
        EXPECT_EQ(urls.connect_url, c.connect) << c.host;
        EXPECT_EQ(urls.mdns_url, c.mdns) << c.host;
    }
}

// A loopback listener on a port the system picks, with one socket option set.
UniqueFd loopback_listener(int option, uint16_t& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, option, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd.get(), 4) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return UniqueFd();
    port = ntohs(addr.sin_port);
    return fd;
}

// One connection the listener's side closes first, so that side stays on the
// port in TIME_WAIT; then the listener itself closes.
void close_after_one_connection(UniqueFd listener, uint16_t port) {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());
    accepted.reset();
    char byte;
    EXPECT_EQ(::recv(client.get(), &byte, 1, 0), 0);
}

TEST(ServerPort, FreeOnlyWhenTheServerCouldListenThereAlone) {
    struct Case {
        const char* what;
        int option;
        bool still_listening;
        bool free;
    } cases[] = {
        {"a listener", SO_REUSEADDR, true, false},
        {"a listener that allows port sharing", SO_REUSEPORT, true, false},
        {"connections a stopped server closed", SO_REUSEADDR, false, true},
        // Address reuse cannot pass these, so the server could not bind there.
        {"connections a stopped port-sharing listener closed", SO_REUSEPORT, false, false},
    };
    for (const auto& c : cases) {
        uint16_t port = 0;
        UniqueFd listener = loopback_listener(c.option, port);
        ASSERT_TRUE(listener.valid()) << c.what;
        if (!c.still_listening) close_after_one_connection(std::move(listener), port);
        EXPECT_EQ(port_is_free("127.0.0.1", port), c.free) << c.what;
    }
}

TEST(ServerSnapshot, StoppedServerReportsNothing) {
    TarnwellServerState s;
    s.host = "127.0.0.1";
    s.client_token = "c";
    s.remote_access_enabled = true;
    stop_tarnwell_server(s);
    json info = tarnwell_server_info_snapshot(s);
    EXPECT_EQ(info.size(), 14u);
    EXPECT_EQ(info["running"], false);
    EXPECT_EQ(info["clientToken"], nullptr);
    EXPECT_EQ(info["remoteAccessEnabled"], false);
}

}  // namespace
}  // namespace corvina::tarnwell_server
