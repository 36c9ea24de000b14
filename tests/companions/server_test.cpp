// The tarnwell-server stand-in: tokens, authentication, workspaces and the
// OpenCode pass-through.
#include "server_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace companion_test {
namespace {

TEST(TarnwellServer, TokensNeedTheHostTokenAndWorkAsBearerAfterwards) {
    ServerRun s("srv-tokens");
    const std::string body = R"({"scope":"owner","label":"Corvina desktop owner token"})";
    // host_header is optional so that a missing header and a wrong one can be told apart.
    struct Case {
        std::optional<std::string> host_header;
        std::string request_body;
        int status;
        std::string code;
    };
    // The first three rows fail on the token: none gives 401, a wrong one 403, and the client
    // token counts as wrong here. The last two carry the right token and fail on the body, once
    // for an unknown scope and once for an array where an object is needed.
    const Case cases[] = {
        {std::nullopt, body, 401, "host_token_required"},
        {"wrong", body, 403, "forbidden"},
        {std::string(client_token), body, 403, "forbidden"},
        {std::string(host_token), R"({"scope":"admin"})", 400, "invalid_request"},
        {std::string(host_token), "[1]", 400, "invalid_request"},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.host_header) headers.emplace("X-Tarnwell-Host-Token", *c.host_header);
        auto res = client(s.port)->Post("/tokens", headers, c.request_body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.request_body;
        EXPECT_EQ(parse(res->body)["code"], c.code);
    }

    // Uses EXPECT because ASSERT returns without a value, which a lambda that returns JSON cannot
    // do. On no answer it gives null, and the is_string() check below then ends the test.
    auto issue = [&] {
        auto res = client(s.port)->Post("/tokens", {{"X-Tarnwell-Host-Token", host_token}}, body, "application/json");
        EXPECT_TRUE(res && res->status == 200);
        return res ? parse(res->body) : json(nullptr);
    };
    // The same body twice must give two different tokens.
    json first = issue(), second = issue();
    ASSERT_TRUE(first["token"].is_string());
    EXPECT_EQ(first["scope"], "owner");
    EXPECT_NE(first["token"], second["token"]);
    EXPECT_GE(first["token"].get<std::string>().size(), 32u);

    auto with_owner = client(s.port)->Get("/workspaces", s.bearer(first["token"]));
    ASSERT_TRUE(with_owner);
    EXPECT_EQ(with_owner->status, 200);
    // Searched after the token was both issued and used, so a log line from either step would be
    // found.
    EXPECT_EQ(s.program->err().find(first["token"].get<std::string>()), std::string::npos) << "tokens are never logged";

    // The new process listens on another port, so s.port is read again for the next client. The
    // client token comes from the environment and would still work; the issued one is unknown to
    // the new process.
    s.restart();
    auto after_restart = client(s.port)->Get("/workspaces", s.bearer(first["token"]));
    ASSERT_TRUE(after_restart);
    EXPECT_EQ(after_restart->status, 401) << "issued tokens live only as long as the process";
}

// A request body nested deeper than the readers allow is refused like any
// other bad body, and the server lives on to answer the next request.
TEST(TarnwellServer, RefusesDeeplyNestedBodiesAndKeepsServing) {
    ServerRun s("srv-deep");
    // Builds valid JSON whose objects nest exactly depth levels, with the outer object counted as
    // the first. Depth 2 gives "extra":{"x":1}, and depth 512 puts 511 objects inside the outer
    // one. As the JSON is well formed, a 400 can only be about the depth.
    auto body_at = [](int depth) {
        std::string inner;
        for (int i = 1; i < depth; ++i) inner += "{\"x\":";
        inner += "1";
        for (int i = 1; i < depth; ++i) inner += "}";
        return R"({"scope":"owner","label":"deep","extra":)" + inner + "}";
    };
    // 512 and 513 pin the limit from both sides. 200000 levels, about 1.2 MB of text, would be
    // enough to exhaust the stack of a reader that recursed without a limit.
    const struct {
        int depth;
        int status;
    } cases[] = {{2, 200}, {512, 200}, {513, 400}, {200000, 400}};
    for (const auto& c : cases) {
        auto res = client(s.port)->Post("/tokens", {{"X-Tarnwell-Host-Token", host_token}}, body_at(c.depth),
                                        "application/json");
        // No answer at all would mean that the server went down, so its error output is printed.
        ASSERT_TRUE(res) << "no answer at depth " << c.depth << ": " << s.program->err();
        EXPECT_EQ(res->status, c.status) << "depth " << c.depth;
        if (c.status == 400) EXPECT_EQ(parse(res->body)["code"], "invalid_request");
    }
    // Asked on a new client after the deepest body, to show that the process is still there.
    auto health = client(s.port)->Get("/health");
    ASSERT_TRUE(health) << s.program->err();
    EXPECT_EQ(health->status, 200);
}

TEST(TarnwellServer, EveryRouteButHealthNeedsAToken) {
    TestUpstream upstream;
    ServerRun s("srv-auth", upstream.url());
    std::string a = s.id_of(s.ws_a);
    // The paths need not lead to anything: /no/such/route is in the list because the token is
    // checked before the route is looked up. Without a token a caller cannot learn which routes
    // exist.
    const std::pair<std::string, std::string> routes[] = {
        {"GET", "/workspaces"},
        {"GET", "/status"},
        {"GET", "/workspace/" + a + "/config"},
        {"PATCH", "/workspace/" + a + "/config"},
        {"GET", "/workspace/" + a + "/skills"},
        {"GET", "/workspace/" + a + "/files/content?path=x"},
        {"GET", "/workspace/" + a + "/export"},
        {"POST", "/share/bundles/fetch"},
        {"GET", "/w/" + a + "/opencode/echo/x"},
        {"POST", "/opencode/echo/x"},
        {"GET", "/w/" + a + "/workspaces"},
        {"GET", "/no/such/route"},
    };
    // Builds the request by hand because the method comes from the table. An exchange without an
    // answer gives -1, which no HTTP status can be.
    auto send = [&](const std::string& method, const std::string& path, const httplib::Headers& headers) {
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.headers = headers;
        // The comma makes both assignments one statement under the if, so a GET goes out with
        // neither body nor type.
        if (method != "GET") req.body = "{}", req.headers.emplace("Content-Type", "application/json");
        auto res = client(s.port)->send(req);
        return res ? res->status : -1;
    };
    // Three asks must fail: no token, a wrong bearer and a wrong host token. With a right one only
    // "not 401" is required, as the routes go on to answer differently. The host token alone opens
    // the client routes too.
    for (const auto& [method, path] : routes) {
        EXPECT_EQ(send(method, path, {}), 401) << method << " " << path;
        EXPECT_EQ(send(method, path, s.bearer("not-a-token")), 401) << method << " " << path;
        EXPECT_EQ(send(method, path, {{"X-Tarnwell-Host-Token", "not-a-token"}}), 401) << method << " " << path;
        EXPECT_NE(send(method, path, s.bearer()), 401) << method << " " << path;
        EXPECT_NE(send(method, path, {{"X-Tarnwell-Host-Token", host_token}}), 401) << method << " " << path;
    }
    auto health = client(s.port)->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(parse(health->body)["ok"], true);
}

TEST(TarnwellServer, PassThroughStreamsServerSentEventsChunkByChunk) {
    TestUpstream upstream;
    ServerRun s("srv-sse", upstream.url());
    std::string received;
    std::atomic<bool> saw_first{false};
    // Get() blocks until the stream ends and calls the receiver for each piece. The upstream sends
    // the first event and waits, the receiver sees it and releases the second. Behind a buffering
    // proxy the receiver would stay silent until the upstream's wait ran out, and
    // second_was_released_in_time() would be false.
    auto res = client(s.port)->Get("/w/" + s.id_of(s.ws_a) + "/opencode/event", s.bearer(),
                                   [&](const char* data, size_t len) {
                                       received.append(data, len);
                                       // The text is gathered first because an event may arrive
                                       // split over several pieces, so one piece alone need not
                                       // hold it.
                                       if (!saw_first && received.find("data: one\n\n") != std::string::npos) {
                                           saw_first = true;
                                           // Only now may OpenCode send the second event: a proxy that
                                           // buffered the answer would never have delivered the first.
                                           upstream.release_second();
                                       }
                                       // Returning false would cancel the request.
                                       return true;
                                   });
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/event-stream");
    EXPECT_TRUE(upstream.second_was_released_in_time()) << "the first event did not arrive before the stream ended";
    EXPECT_EQ(received, "data: one\n\ndata: two\n\n");
}

TEST(TarnwellServer, PassThroughForwardsTheRequestAndSwapsCredentials) {
    TestUpstream upstream;
    // The base URL ends in a slash here, and the target seen below must still start with /echo and
    // not with //echo.
    ServerRun s("srv-proxy", upstream.url() + "/");
    std::string a = s.id_of(s.ws_a), b = s.id_of(s.ws_b);
    const std::string expected_auth = companion::basic_auth_value(oc_user, oc_password);
    for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        httplib::Request req;
        req.method = method;
        // Workspace b is not the active one, so its folder in the answer can only come from the
        // path. The escapes %20 and %C3%A9 must arrive as they were sent; a proxy that decoded and
        // rebuilt the target could change them.
        req.path = "/w/" + b + "/opencode/echo/a%20b?x=1&dir=%C3%A9";
        // Both Tarnwell secrets are sent, so the checks below can show that neither is passed on.
        req.headers = {{"Authorization", std::string("Bearer ") + client_token}, {"X-Tarnwell-Host-Token", host_token}};
        if (method != "GET") {
            req.body = R"({"text":"hello"})";
            req.headers.emplace("Content-Type", "application/json");
        }
        auto res = client(s.port)->send(req);
        ASSERT_TRUE(res) << method;
        ASSERT_EQ(res->status, 200) << method << res->body;
        json seen = parse(res->body);
        EXPECT_EQ(seen["method"], method);
        EXPECT_EQ(seen["target"], "/echo/a%20b?x=1&dir=%C3%A9");
        // For GET this compares two empty strings: no body may be made up on the way.
        EXPECT_EQ(seen["body"], req.body);
        EXPECT_EQ(seen["authorization"], expected_auth) << "OpenCode gets its own credentials, not the Tarnwell token";
        EXPECT_EQ(seen["hostToken"], "") << "the host token never reaches OpenCode";
        EXPECT_EQ(seen["directory"], s.ws_b.string()) << "the workspace's folder is named when the request names none";
    }
    // A folder the client names in the header wins over the workspace's own.
    auto named = client(s.port)->Get("/opencode/echo", {{"Authorization", std::string("Bearer ") + client_token},
                                                        {"x-opencode-directory", "/elsewhere"}});
    ASSERT_TRUE(named);
    EXPECT_EQ(parse(named->body)["directory"], "/elsewhere");
    // With the folder in the query the server must add no header, or OpenCode would be told two
    // folders.
    auto unscoped = client(s.port)->Get("/opencode/echo?directory=/q", s.bearer());
    ASSERT_TRUE(unscoped);
    EXPECT_EQ(parse(unscoped->body)["directory"], "") << "a directory query parameter is left to OpenCode";
    // ws_a is active because it is the first --workspace on the command line.
    auto active = client(s.port)->Get("/opencode/echo", s.bearer());
    EXPECT_EQ(parse(active->body)["directory"], s.ws_a.string()) << "without /w/<id> the active workspace is used";
    auto empty = client(s.port)->Get("/opencode/empty", s.bearer());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    // An unknown workspace is refused with 404 and does not fall back to the active one.
    auto unknown = client(s.port)->Get("/w/ws_nope/opencode/echo", s.bearer());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST(TarnwellServer, PassThroughReportsAnUnreachableOpencode) {
    // A port just found free has no listener, so the server's connection is refused.
    int dead = free_port();
    ServerRun s("srv-dead", "http://127.0.0.1:" + std::to_string(dead));
    auto res = s.get("/opencode/global/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    EXPECT_EQ(parse(res->body)["code"], "opencode_unreachable");

    // Without a base URL there is nothing to reach, which gives 503, not the 502 of an OpenCode
    // that is configured but down.
    ServerRun none("srv-none");
    auto without = none.get("/opencode/global/health");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 503);
}

TEST(TarnwellServer, ListsItsWorkspacesWithStableIds) {
    ServerRun s("srv-ws");
    json list = parse(s.get("/workspaces")->body);
    ASSERT_EQ(list["items"].size(), 2u);
    std::string a = s.id_of(s.ws_a), b = s.id_of(s.ws_b);
    // The list keeps the order of the command line, and the first workspace starts as the active
    // one.
    EXPECT_EQ(list["items"][0]["id"], a);
    EXPECT_EQ(list["items"][1]["id"], b);
    EXPECT_EQ(list["items"][1]["path"], s.ws_b.string()) << "trailing separators are dropped";
    EXPECT_EQ(list["items"][1]["opencode"]["directory"], s.ws_b.string());
    EXPECT_EQ(list["activeId"], a);

    // Sent with an empty body, so activating must not depend on JSON being there.
    auto activated = client(s.port)->Post("/workspaces/" + b + "/activate", s.bearer(), "", "application/json");
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->status, 200);
    EXPECT_EQ(parse(s.get("/workspaces")->body)["activeId"], b);
    auto renamed = s.patch("/workspaces/" + b + "/display-name", json{{"displayName", " Beta "}});
    ASSERT_TRUE(renamed);
    // The spaces around " Beta " are trimmed. A displayName that is not a string is refused below.
    EXPECT_EQ(parse(renamed->body)["item"]["displayName"], "Beta");
    EXPECT_EQ(s.patch("/workspaces/" + b + "/display-name", json{{"displayName", 3}})->status, 400);
    EXPECT_EQ(s.post("/workspaces/ws_nope/activate", json::object())->status, 404);
    // The id in the prefix is checked even for a route that does not need a workspace.
    EXPECT_EQ(s.get("/w/ws_nope/workspaces")->status, 404);
    EXPECT_EQ(s.get("/w/" + b + "/workspaces")->status, 200) << "a /w/<id> prefix serves the same routes";

    // The folders stay the same and the ids are made from their paths, so a client may keep an id
    // across restarts.
    s.restart();
    EXPECT_EQ(parse(s.get("/workspaces")->body)["items"][1]["id"], b) << "ids survive a restart";
}

TEST(TarnwellServer, AnswersCorsOnlyForItsOrigins) {
    Sandbox box("srv-cors");
    auto env = box.env();
    companion::env_set(env, "TARNWELL_TOKEN", client_token);
    int port = free_port();
    // Gives origins in both accepted forms, a repeated option and a comma-separated list. The loop
    // takes one from each, with c.example as the second in its list, so a server that read only
    // the first entry would fail.
    Program p(box, sidecar("tarnwell-server"),
              {"--port", std::to_string(port), "--cors", "http://a.example", "--cors", "http://b.example,http://c.example"},
              env);
    ASSERT_TRUE(wait_healthy(port));
    for (const std::string origin : {"http://a.example", "http://c.example", "http://evil.example"}) {
        bool allowed = origin != "http://evil.example";
        httplib::Request preflight;
        preflight.method = "OPTIONS";
        preflight.path = "/workspaces";
        // Carries no Authorization header, because browsers send preflights without credentials.
        preflight.headers = {{"Origin", origin}, {"Access-Control-Request-Method", "GET"},
                             {"Access-Control-Request-Headers", "authorization"}};
        auto res = client(port)->send(preflight);
        ASSERT_TRUE(res) << origin;
        EXPECT_EQ(res->status, 204) << "preflights need no token";
        // A header that is absent reads as an empty string, so "" means that it was not sent. The
        // preflight's status is 204 either way; only this header tells the origins apart.
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
        auto get = client(port)->Get("/workspaces", {{"Origin", origin}, {"Authorization", std::string("Bearer ") + client_token}});
        ASSERT_TRUE(get);
        EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
        // Leaving this out keeps browsers from sharing answers to requests made with cookies;
        // callers use the Authorization header instead.
        EXPECT_EQ(get->get_header_value("Access-Control-Allow-Credentials"), "");
    }
}

TEST(TarnwellServer, RefusesBadCommandLinesAndListensOnLoopbackOnly) {
    Sandbox box("srv-cli");
    auto env = box.env();
    // The port is valid, so the missing token is the only thing wrong.
    auto no_token = run(box, sidecar("tarnwell-server"), {"--port", std::to_string(free_port())}, env);
    EXPECT_EQ(no_token.status, 2);
    EXPECT_NE(no_token.err.find("TARNWELL_TOKEN is required"), std::string::npos);
    companion::env_set(env, "TARNWELL_TOKEN", "t");
    // Each text is a piece of the message that the server must print, so the failure is tied to
    // its cause. No case gets as far as using port 1: they all end with status 2, the mark of a
    // bad command line.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "--port is required"},
        {{"--port", "x"}, "port number"},
        {{"--port", "1", "--approval", "sometimes"}, "--approval"},
        {{"--port", "1", "--opencode-base-url", "ftp://x"}, "--opencode-base-url"},
        {{"--port", "1", "--bogus"}, "unknown option"},
    };
    for (const auto& [args, text] : cases) {
        auto r = run(box, sidecar("tarnwell-server"), args, env);
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    int port = free_port();
    Program p(box, sidecar("tarnwell-server"), {"--host", "0.0.0.0", "--port", std::to_string(port)}, env);
    ASSERT_TRUE(wait_healthy(port));
    EXPECT_NE(p.err().find("loopback only"), std::string::npos);
    // p still holds the port. The command line is good this time, so the status is 1 and not 2.
    auto busy = run(box, sidecar("tarnwell-server"), {"--port", std::to_string(port)}, env);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("address already in use"), std::string::npos) << busy.err;
}

}  // namespace
}  // namespace companion_test
