// The HTTP fetch facility seen from the page: streamed bodies, abort,
// request and response bodies of some size, scope refusals, and bodies the
// page never reads.
#include "support/app_session.h"
#include "support/servers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvina::desktop {
namespace {

// The text of chunk i, a server-sent event closed by its blank line: chunk_text(0) is "data: chunk
// 0" and two newlines. The tests give it to the server as its generator, and the streaming test
// also builds its expected chunks from it.
std::string chunk_text(int i) { return "data: chunk " + std::to_string(i) + "\n\n"; }

TEST(DesktopFetch, StreamsChunksAsTheyArriveAndAbortHangsUp) {
    // The server sends the next chunk only once the page has acknowledged the
    // one before: the page can get its chunks only if each is handed over as
    // it arrives, not held back for more.
    ChunkServer server(0ms, chunk_text, true);
    // Declared after the server, so the session is destroyed first and the server outlives it.
    AppSession app;
    // The page acknowledges the first three chunks and stays silent on the fourth, then aborts and
    // reads once more. A stream that ends early leaves the loop with fewer chunks, which the size
    // check below reports; a thrown error comes back as `failed`.
    json got = app.run_async(R"JS(
      const [url, ackUrl, done] = arguments;
      (async () => {
        const controller = new AbortController();
        const response = await window.__CORVINA__.fetch(url, { signal: controller.signal });
        const head = { status: response.status, stream: response.headers.get('x-stream') };
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        const chunks = [];
        while (chunks.length < 4) {
          const { value, done: end } = await reader.read();
          if (end) break;
          chunks.push(decoder.decode(value));
          if (chunks.length < 4) await (await window.__CORVINA__.fetch(ackUrl)).text();
        }
        controller.abort();
        let afterAbort = 'read';
        try { await reader.read(); } catch (e) { afterAbort = e.name; }
        done({ head, chunks, afterAbort });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({server.url(), server.url("/ack")}));
    // Checked first: without it a script error would show up only as null fields in the
    // comparisons below.
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    EXPECT_EQ(got["head"]["status"], 200);
    EXPECT_EQ(got["head"]["stream"], "chunks");
    // Each read has to yield exactly one chunk. Two chunks merged into one read would fail the
    // text comparison, and the size must hold before the loop indexes up to 3.
    ASSERT_EQ(got["chunks"].size(), 4u) << got.dump();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got["chunks"][i], chunk_text(i));
    // The value stays 'read' if the read after the abort still resolves, so this proves that the
    // pending stream was made to fail on the page as well as on the wire.
    EXPECT_EQ(got["afterAbort"], "AbortError");
    // The server waits for a fourth ack that never comes: only the abort ends
    // the connection.
    EXPECT_TRUE(wait_until([&] { return server.first_disconnect().has_value(); }, 30s)) << "the connection stayed open";
}

TEST(DesktopFetch, CancellingAnUnreadBodyHangsUp) {
    ChunkServer server(200ms, chunk_text);
    AppSession app;
    // The body is cancelled without taking a reader, since a stream locked to a reader rejects
    // cancel(). A rejection is returned as its text, so the mismatch below shows the reason.
    json got = app.run_async(R"JS(
      const [url, done] = arguments;
      window.__CORVINA__.fetch(url).then((r) => r.body.cancel()).then(() => done('cancelled'), (e) => done(String(e)));
    )JS",
                             json::array({server.url()}));
    EXPECT_EQ(got, "cancelled");
    // The stream never ends by itself: only the cancel hangs up.
    EXPECT_TRUE(wait_until([&] { return server.first_disconnect().has_value(); }, 30s));
}

// Uses the two host calls directly: `fetch` gives the request id and `fetch_send` its head. No
// read, cancel or abort follows, so the page sends nothing that would end the request.
TEST(DesktopFetch, ABodyThePageNeverReadsIsClosed) {
    ChunkServer server(200ms, chunk_text);
    AppSession app;
    // The head only: the page drops the response without touching its body.
    json head = app.run_async(R"JS(
      const [url, done] = arguments;
      const H = window.__CORVINA__;
      H.host('http', 'fetch', { url, method: 'GET', headers: [] })
        .then(({ rid }) => H.host('http', 'fetch_send', { rid }))
        .then((h) => done(h.status), (e) => done(String(e)));
    )JS",
                              json::array({server.url()}));
    // A rejection arrives here as a string, so equality with 200 also rules out a failed call.
    EXPECT_EQ(head, 200);
    // The connection must still be open once the head is in; otherwise a hang-up at the head would
    // satisfy the wait below too.
    EXPECT_FALSE(server.first_disconnect().has_value());
    EXPECT_TRUE(wait_until([&] { return server.first_disconnect().has_value(); }, 40s)) << "never closed";
}

// Sends 12 MiB up and fetches 24 MiB down. The upload is compared through a checksum worked out on
// both sides, the download byte by byte against a pattern computed from the index.
TEST(DesktopFetch, CarriesLargeBodiesBothWays) {
    HttpServer server([](httplib::Server& s) {
        s.Post("/echo-sum", [](const httplib::Request& req, httplib::Response& res) {
            uint32_t sum = 2166136261u;  // FNV-1a
            // The bytes are taken as unsigned: a negative char would be sign-extended and alter
            // the upper bits of the sum. The product wraps at 32 bits, which the page has to
            // imitate.
            for (unsigned char c : req.body) sum = (sum ^ c) * 16777619u;
            res.set_content(json{{"size", req.body.size()}, {"sum", std::to_string(sum)},
                                 {"type", req.get_header_value("Content-Type")}}
                                .dump(),
                            "application/json");
        });
        s.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            std::string body(24 * 1024 * 1024, '\0');
            // Byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. The page recomputes the
            // same value for each position.
            for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7) & 0xff);
            res.set_content(body, "application/octet-stream");
        });
    });
    AppSession app;
    // Math.imul keeps the low 32 bits, which an ordinary product of this size would lose to
    // rounding, and `>>> 0` makes the result unsigned so that its decimal text can equal the
    // server's std::to_string.
    json got = app.run_async(R"JS(
      const [base, done] = arguments;
      (async () => {
        const up = new Uint8Array(12 * 1024 * 1024);
        for (let i = 0; i < up.length; i++) up[i] = (i * 13) & 0xff;
        let sum = 2166136261;
        for (let i = 0; i < up.length; i++) sum = Math.imul(sum ^ up[i], 16777619) >>> 0;
        const posted = await (await window.__CORVINA__.fetch(base + '/echo-sum', {
          method: 'POST', body: up, headers: { 'Content-Type': 'application/x-test' } })).json();
        const down = new Uint8Array(await (await window.__CORVINA__.fetch(base + '/large')).arrayBuffer());
        let wrong = 0;
        for (let i = 0; i < down.length; i++) if (down[i] !== ((i * 7) & 0xff)) wrong++;
        done({ posted, want: sum.toString(), downSize: down.length, wrong });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({server.url("")}));
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    EXPECT_EQ(got["posted"]["size"], 12 * 1024 * 1024);
    EXPECT_EQ(got["posted"]["sum"], got["want"]);
    EXPECT_EQ(got["posted"]["type"], "application/x-test");
    // Needed beside the count of wrong bytes: that loop runs over what was received, so an empty
    // body would have none wrong.
    EXPECT_EQ(got["downSize"], 24 * 1024 * 1024);
    EXPECT_EQ(got["wrong"], 0);
}

TEST(DesktopFetch, AHeadWithoutBodyThatArrivesBeforeThePageAsksIsKept) {
    // /after answers only once the 204 answer has been written, so the head
    // of /empty has reached the core before the page asks for it.
    std::mutex mutex;
    // The mutex, this condition variable and the flag come before the server because its handlers
    // hold them by reference; the server is destroyed before them.
    std::condition_variable cv;
    bool empty_answered = false;
    HttpServer server([&](httplib::Server& s) {
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        s.Get("/after", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // The predicate covers both orders: if /empty was answered already, the wait returns
            // at once. After 30 s it gives up and the other text is sent, so the test fails on a
            // comparison instead of hanging.
            cv.wait_for(lock, 30s, [&] { return empty_answered; });
            res.set_content(empty_answered ? "after" : "never answered", "text/plain");
        });
        s.set_logger([&](const httplib::Request& req, const httplib::Response&) {  // runs once the answer is written
            // The logger also runs for /after, which must not set the flag.
            if (req.path != "/empty") return;
            std::lock_guard lock(mutex);
            empty_answered = true;
            cv.notify_all();
        });
    });
    AppSession app;
    // The order matters: the request is started, /after is awaited, and only then is the head
    // asked for. The second request to /empty goes through the page's own fetch, where the missing
    // body must read as empty text.
    json got = app.run_async(R"JS(
      const [base, done] = arguments;
      const H = window.__CORVINA__;
      (async () => {
        const { rid } = await H.host('http', 'fetch', { url: base + '/empty', method: 'GET', headers: [] });
        const after = await (await H.fetch(base + '/after')).text();
        const head = await H.host('http', 'fetch_send', { rid });
        const whole = await H.fetch(base + '/empty');
        done({ after, status: head.status, wholeStatus: whole.status, wholeText: await whole.text() });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({server.url("")}));
    // Compares the whole object, so a `failed` result also mismatches and is printed.
    EXPECT_EQ(got, (json{{"after", "after"}, {"status", 204}, {"wholeStatus", 204}, {"wholeText", ""}}));
}

TEST(DesktopFetch, AFailureThatArrivesBeforeThePageAsksKeepsItsReason) {
    // Nothing listens on the port, so the connection is refused at once; the
    // whole fetch to the live server gives that failure time to arrive first.
    HttpServer server([](httplib::Server& s) {
        s.Get("/after", [](const httplib::Request&, httplib::Response& res) { res.set_content("after", "text/plain"); });
    });
    std::string refused = "http://127.0.0.1:" + std::to_string(free_port()) + "/health";
    AppSession app;
    // Starting the refused request must still give an id; the refusal is expected from
    // `fetch_send`. If the start itself rejected, the outer catch would report `failed` and no
    // `head` would exist.
    json got = app.run_async(R"JS(
      const [base, refused, done] = arguments;
      const H = window.__CORVINA__;
      (async () => {
        const { rid } = await H.host('http', 'fetch', { url: refused, method: 'GET', headers: [] });
        const after = await (await H.fetch(base + '/after')).text();
        const head = await H.host('http', 'fetch_send', { rid }).then((h) => ({ head: h }), (e) => ({ error: String(e.message ?? e) }));
        const whole = await H.fetch(refused).then(() => 'fetched', (e) => String(e.message));
        done({ after, head, whole });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({server.url(""), refused}));
    ASSERT_TRUE(got.contains("head")) << got.dump();
    EXPECT_EQ(got["after"], "after");
    // Both routes must carry the reason. If `fetch_send` answered instead of rejecting, value()
    // yields an empty string, and a successful whole fetch yields 'fetched'; neither contains the
    // text looked for.
    for (const json& message : std::vector<json>{got["head"].value("error", std::string()), got["whole"]}) {
        std::string text = message.is_string() ? message.get<std::string>() : message.dump();
        // The first letter is left out so that both "Connect" and "connect" match.
        EXPECT_NE(text.find("onnect"), std::string::npos) << "the refusal itself reaches the page: " << got.dump();
        EXPECT_EQ(text.find("unknown or finished"), std::string::npos) << got.dump();
    }
}

// A send waiting for its head is answered once when another call cancels
// it, or when the page reloads, and the window goes on: the answer used to
// leave from inside the cancelling call and crashed the page's engine.
TEST(DesktopFetch, ASendWaitingForItsHeadIsRejectedOnceWhenCancelledElsewhere) {
    SilentServer server;
    AppSession app;
    // Even rounds cancel with `fetch_cancel`, odd ones with `fetch_cancel_body`. The send is
    // issued but not awaited before the cancel, so it is still pending then. `settled` is read
    // after `await send`, because the properties are evaluated in order. The title call afterwards
    // shows that host calls still get answers.
    json got = app.run_async(R"JS(
      const [url, done] = arguments;
      const H = window.__CORVINA__;
      (async () => {
        const outcomes = [];
        for (let round = 0; round < 200; round++) {
          const cancel = round % 2 ? 'fetch_cancel_body' : 'fetch_cancel';
          const { rid } = await H.host('http', 'fetch', { url, method: 'GET', headers: [] });
          let settled = 0;
          const send = H.host('http', 'fetch_send', { rid }).then(
            () => { settled++; return 'answered'; },
            (e) => { settled++; return String(e.message ?? e); });
          const cancelled = await H.host('http', cancel, { rid });
          outcomes.push({ cancel, cancelled, send: await send, settled });
        }
        const title = await H.host('window', 'title');
        done({ outcomes, title });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({server.url()}));
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    for (const json& outcome : got["outcomes"]) {
        EXPECT_EQ(outcome["cancelled"], nullptr) << outcome.dump();
        // Both ways of cancelling must reject with the same message; 'answered' here would mean
        // the send had resolved.
        EXPECT_EQ(outcome["send"], "Request cancelled") << outcome.dump();
        EXPECT_EQ(outcome["settled"], 1) << outcome.dump();
    }
    EXPECT_EQ(got["title"], "Corvina");

    // Sends waiting while the page reloads are cancelled together.
    app.run(R"JS(
      const [url] = arguments;
      const H = window.__CORVINA__;
      for (let i = 0; i < 4; i++) {
        H.host('http', 'fetch', { url, method: 'GET', headers: [] }).then(({ rid }) => H.host('http', 'fetch_send', { rid }));
      }
      setTimeout(() => location.reload(), 200);
    )JS",
            json::array({server.url()}));
    EXPECT_TRUE(wait_until(
        [&] {
            try {
                // The old page can still answer until its 200 ms timer fires, so a reply alone
                // proves nothing. The navigation type "reload" identifies the new page, and the
                // title call shows that its host calls work.
                return app.run("return performance.getEntriesByType('navigation')[0]?.type ?? ''") == "reload" &&
                       app.host("window", "title") == json{{"ok", "Corvina"}};
            } catch (const std::exception&) {
                return false;  // between the two pages
            }
        },
        60s))
        << "the page did not come back after the reload";
    EXPECT_TRUE(process_alive(app.app_pid()));
}

TEST(DesktopFetch, RefusesAddressesOutsideTheScope) {
    AppSession app;
    // A local file, another network scheme and the application's own page address: each must be
    // refused by scheme, with the address repeated unchanged in the message.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "corvina-app://localhost/index.html"}) {
        json got = app.run_async(R"JS(
          const [url, done] = arguments;
          window.__CORVINA__.fetch(url).then(() => done('fetched'), (e) => done({ name: e.name, message: e.message }));
        )JS",
                                 json::array({url}));
        EXPECT_EQ(got, (json{{"name", "TypeError"}, {"message", std::string("url not allowed on the configured scope: ") + url}}));
    }
    // Repeats the refusal through the host call, without the page's fetch around it, so the scope
    // holds for direct callers too. Here the message comes back under `err`, not as a TypeError.
    EXPECT_EQ(app.host("http", "fetch", {{"url", "file:///etc/passwd"}}),
              (json{{"err", "url not allowed on the configured scope: file:///etc/passwd"}}));
}

}  // namespace
}  // namespace corvina::desktop
