// The tarnwell-server stand-in's port: a restarted server takes the port its
// predecessor left, and two running servers never share one.
#include "server_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace companion_test {
namespace {

// Asks 127.0.0.1:port for /health on a connection the server closes first,
// and reads to its end: the server's side of it then waits on the port in
// TIME_WAIT. False when the exchange failed.
bool closed_by_server(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    char chunk[512];
    for (ssize_t got; sent && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

TEST(TarnwellServer, TheNextServerTakesThePortItsPredecessorClosedConnectionsOn) {
    Sandbox box("srv-port");
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", client_token);
    int port = free_port();
    const std::vector<std::string> args = {"--port", std::to_string(port)};

    auto first = std::make_unique<Program>(box, sidecar("tarnwell-server"), args, env);
    ASSERT_TRUE(wait_healthy(port));
    ASSERT_TRUE(closed_by_server(port));
    EXPECT_EQ(first->stop(), 0) << first->err();
    first.reset();

    Program second(box, sidecar("tarnwell-server"), args, env);
    EXPECT_TRUE(wait_healthy(port, "/health", std::chrono::seconds(5))) << second.err();
    EXPECT_TRUE(second.running()) << second.err();

    auto shared = run(box, sidecar("tarnwell-server"), args, env);
    EXPECT_EQ(shared.status, 1) << "a running server's port is never shared";
    EXPECT_NE(shared.err.find("address already in use"), std::string::npos) << shared.err;
}

}  // namespace
}  // namespace companion_test
