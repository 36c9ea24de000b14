// Figures of the desktop host, printed, never judged: cold start to the
// page's first frame against a bare WebKitGTK window, the command round trip
// from the page, fetch latency per event-stream chunk against `curl -N` and
// the throughput of a 100 MB response, each through the host's fetch and
// directly to the engine's address (against curl), and the resident memory of
// the core process after start. Runs on its own virtual display, with every
// folder of the application in a temporary place.
//
// The page's clock ticks in whole milliseconds, so page-side times are
// refined by spinning to the next tick edge (see kClock). The figures are
// only as steady as the machine: other load shows up in the tails.
#include "support/app_session.h"
#include "support/display.h"
#include "support/servers.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

#ifndef CORVINA_BARE_WEBVIEW
#error "CORVINA_BARE_WEBVIEW must name the bare web-view program"
#endif

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

int64_t clock_us(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Stats {
    double p50 = 0, p90 = 0, p95 = 0, p99 = 0, mean = 0;
};

Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
    s.p50 = at(0.50), s.p90 = at(0.90), s.p95 = at(0.95), s.p99 = at(0.99);
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    return s;
}

fs::path fresh_root(const std::string& name) {
    std::string tmpl = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path root(tmpl);
    for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp"}) fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    return root;
}

// The number after `marker` in the file, once it appears.
std::optional<int64_t> wait_for_number(const fs::path& file, const std::string& marker, std::chrono::milliseconds timeout) {
    std::optional<int64_t> found;
    wait_until(
        [&] {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            auto at = text.find(marker);
            if (at == std::string::npos) return false;
            found = std::stoll(text.substr(at + marker.size()));
            return true;
        },
        timeout, 5ms);
    return found;
}

// ---------------------------------------------------------------- cold start

std::optional<double> bare_start(const fs::path& root) {
    fs::remove(root / "out.log");
    SpawnOptions options;
    options.output_file = (root / "out.log").string();
    int64_t t0 = clock_us(CLOCK_MONOTONIC);
    Child bare({CORVINA_BARE_WEBVIEW}, app_environment(root), options);
    auto frame = wait_for_number(root / "out.log", "first frame at ", 60s);
    bare.wait(10s);
    bare.stop();
    if (!frame) return std::nullopt;
    return double(*frame - t0) / 1000.0;
}

struct AppStart {
    double first_frame_ms = 0;
    long core_kib = 0;
    long core_anon_kib = 0;  // of which private memory (the rest is mapped files)
    long web_kib = 0;        // the web and network processes together
};

std::optional<AppStart> app_start(const fs::path& root) {
    fs::remove(root / "out.log");
    Env env = app_environment(root);
    env["CORVINA_TRACE_STARTUP"] = "1";
    SpawnOptions options;
    options.output_file = (root / "out.log").string();
    int64_t t0 = clock_us(CLOCK_MONOTONIC);
    Child app({corvina_binary()}, env, options);
    auto frame = wait_for_number(root / "out.log", "first frame at ", 60s);
    std::optional<AppStart> result;
    if (frame) {
        AppStart s;
        s.first_frame_ms = double(*frame - t0) / 1000.0;
        std::this_thread::sleep_for(2s);  // settled after start
        s.core_kib = resident_kib(app.pid());
        s.core_anon_kib = resident_kib(app.pid(), "RssAnon");
        for (pid_t child : children_of(app.pid())) s.web_kib += resident_kib(child);
        result = s;
    }
    ::kill(app.pid(), SIGTERM);
    app.wait(15s);
    app.stop();
    return result;
}

// Each run is a new process; the first run of each (which also builds the
// font and shader caches of its fresh profile) is not counted.
void cold_start(int runs) {
    fs::path bare_root = fresh_root("bench-bare"), app_root = fresh_root("bench-app");
    bare_start(bare_root);
    app_start(app_root);
    std::vector<double> bare, app, core, core_anon, web;
    for (int i = 0; i < runs; ++i) {
        if (auto b = bare_start(bare_root)) bare.push_back(*b);
        if (auto a = app_start(app_root)) {
            app.push_back(a->first_frame_ms);
            core.push_back(double(a->core_kib) / 1024.0);
            core_anon.push_back(double(a->core_anon_kib) / 1024.0);
            web.push_back(double(a->web_kib) / 1024.0);
        }
    }
    fs::remove_all(bare_root);
    fs::remove_all(app_root);
    std::printf("cold start to the page's first frame (%d runs, a new process each, profile kept)\n", runs);
    std::printf("  bare WebKitGTK window, one-line page: median %.0f ms (min %.0f)\n", stats(bare).p50,
                bare.empty() ? 0 : *std::min_element(bare.begin(), bare.end()));
    std::printf("  corvina, embedded web interface:      median %.0f ms (min %.0f)\n", stats(app).p50,
                app.empty() ? 0 : *std::min_element(app.begin(), app.end()));
    std::printf("resident memory 2 s after start (median)\n");
    std::printf("  core process (corvina):               %.1f MiB (%.1f MiB private, the rest mapped libraries)\n",
                stats(core).p50, stats(core_anon).p50);
    std::printf("  its web and network processes:        %.1f MiB\n", stats(web).p50);
}

// ---------------------------------------------------------------- page clock

// edge(): waits for the next tick and answers it. exact(): the current time
// to a fraction of a tick: spins to the next edge, then through one more
// whole tick to learn how many spins a tick takes right now.
const char* kClock = R"JS(
  const now = () => performance.now();
  const edge = () => { const t = now(); let e; while ((e = now()) === t) {} return e; };
  const exact = () => {
    const t = now();
    let n = 0, e, m = 0;
    while ((e = now()) === t) n++;
    while (now() === e) m++;
    return e - n / Math.max(m, 1);
  };
)JS";

// ---------------------------------------------------------------- invoke

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The command round trip against a bare script message of the same page and
// window: the host's benchmark channel (CORVINA_BENCH_BARE_MESSAGES), whose
// messages WebKit's own reply answers inside the handler with the text
// app_build_info answers, so both carry the same bytes. The two are sampled
// in turn in one loop, each going first every other time, so a change of the
// machine's load falls on both alike.
void invoke_round_trip(AppSession& app, int calls) {
    std::string load_before = load_average();
    json got = app.run_async(std::string("const [N, done] = arguments;") + kClock + R"JS(
      (async () => {
        const H = window.__CORVINA__;
        const channel = window.webkit.messageHandlers.corvinaBare;
        const bare = async () => JSON.parse(await channel.postMessage(JSON.stringify({ kind: 'invoke', command: 'app_build_info' })));
        const invoke = () => H.invoke('app_build_info');
        for (let i = 0; i < 200; i++) { await invoke(); await bare(); }
        const samples = [];
        const floor = [];
        const time = async (call, into) => { const start = edge(); await call(); into.push(exact() - start); };
        for (let i = 0; i < N; i++) {
          if (i % 2) { await time(invoke, samples); await time(bare, floor); }
          else { await time(bare, floor); await time(invoke, samples); }
        }
        const t0 = now();
        for (let i = 0; i < N; i++) await invoke();
        const bulk = (now() - t0) / N;
        const t1 = now();
        for (let i = 0; i < N; i++) await bare();
        const bareBulk = (now() - t1) / N;
        done({ samples, bulk, floor, bareBulk });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({calls}));
    if (got.contains("failed")) return (void)std::printf("invoke round trip: failed: %s\n", got.dump().c_str());
    auto s = stats(got["samples"].get<std::vector<double>>());
    auto f = stats(got["floor"].get<std::vector<double>>());
    std::printf("invoke round trip of app_build_info from the page (%d calls, one at a time)\n", calls);
    std::printf("  p50 %.3f ms  p95 %.3f ms  p99 %.3f ms  mean %.3f ms (back to back: %.3f ms per call)\n", s.p50, s.p95,
                s.p99, s.mean, got["bulk"].get<double>());
    std::printf("bare script message of the same page, WebKit's reply (%d calls, in turn with the above)\n", calls);
    std::printf("  p50 %.3f ms  p95 %.3f ms  p99 %.3f ms  mean %.3f ms (back to back: %.3f ms per call)\n", f.p50, f.p95,
                f.p99, f.mean, got["bareBulk"].get<double>());
    std::printf("  invoke / bare: p50 %.2fx  p95 %.2fx  back to back %.2fx   (load average before %s, after %s)\n",
                s.p50 / f.p50, s.p95 / f.p95, got["bulk"].get<double>() / got["bareBulk"].get<double>(),
                load_before.c_str(), load_average().c_str());
}

// A bare script message in a bare WebKitGTK window: answered at once by
// WebKit's own reply, with nothing of a bridge around it.
std::optional<Stats> bare_round_trip(int calls) {
    fs::path root = fresh_root("bench-bare-rt");
    SpawnOptions options;
    options.output_file = (root / "out.log").string();
    Child bare({CORVINA_BARE_WEBVIEW, "--round-trip", std::to_string(calls)}, app_environment(root), options);
    std::optional<Stats> found;
    wait_until(
        [&] {
            std::ifstream in(root / "out.log");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            auto at = text.find("round trips: ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            json got = json::parse(text.substr(at + 13, text.find('\n', at) - at - 13), nullptr, false);
            if (got.is_object() && got.contains("p50")) {
                found = Stats{got["p50"].get<double>(), 0, got["p95"].get<double>(), got["p99"].get<double>(), 0};
            }
            return true;
        },
        300s, 20ms);
    bare.wait(10s);
    bare.stop();
    fs::remove_all(root);
    return found;
}

// The bridge's round trip (app_build_info from the page) against the bare
// script message, in alternating blocks so the machine's load falls on both.
void bridge_against_bare(AppSession& app, int calls, int blocks) {
    std::string load_before = load_average();
    std::vector<double> bridge50, bridge95, bare50, bare95;
    for (int b = 0; b < blocks; ++b) {
        if (auto s = bare_round_trip(calls)) bare50.push_back(s->p50), bare95.push_back(s->p95);
        json got = app.run_async(std::string("const [N, done] = arguments;") + kClock + R"JS(
          (async () => {
            const H = window.__CORVINA__;
            for (let i = 0; i < 200; i++) await H.invoke('app_build_info');
            const samples = [];
            for (let i = 0; i < N; i++) { const start = edge(); await H.invoke('app_build_info'); samples.push(exact() - start); }
            done({ samples });
          })().catch((e) => done({ failed: String(e) }));
        )JS",
                                 json::array({calls}));
        if (got.contains("samples")) {
            auto s = stats(got["samples"].get<std::vector<double>>());
            bridge50.push_back(s.p50), bridge95.push_back(s.p95);
        }
    }
    auto median = [](std::vector<double> v) { return stats(std::move(v)).p50; };
    std::printf("bridge against a bare script message (%d blocks of %d calls each, medians of the blocks)\n", blocks,
                calls);
    std::printf("  bare script message, WebKit's reply: p50 %.3f ms  p95 %.3f ms\n", median(bare50), median(bare95));
    std::printf("  invoke app_build_info, the bridge:   p50 %.3f ms  p95 %.3f ms\n", median(bridge50), median(bridge95));
    std::printf("  bridge / bare: p50 %.2fx  p95 %.2fx   (load average before %s, after %s)\n",
                median(bridge50) / median(bare50), median(bridge95) / median(bare95), load_before.c_str(),
                load_average().c_str());
}

// ---------------------------------------------------------------- fetch

std::vector<double> curl_chunk_latency(const std::string& url, int count) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    SpawnOptions options;
    options.stdout_fd = fds[1];
    Child curl({"/usr/bin/curl", "-N", "-s", url}, {{"PATH", "/usr/bin:/bin"}}, options);
    ::close(fds[1]);
    std::vector<double> latencies;
    std::string buffer;
    char chunk[4096];
    while (static_cast<int>(latencies.size()) < count) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        int64_t received = clock_us(CLOCK_REALTIME);
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
            std::istringstream event(buffer.substr(0, end));
            std::string data;
            long index = 0;
            int64_t sent = 0;
            event >> data >> index >> sent;
            latencies.push_back(double(received - sent) / 1000.0);
        }
    }
    ::close(fds[0]);
    curl.stop(1s);
    return latencies;
}

// The page's per-chunk latency of one event stream; its clock is aligned to
// the server's by the quickest of 60 pings of `now_url`.
std::optional<Stats> page_chunk_latency(AppSession& app, const std::string& stream_url, const std::string& now_url,
                                        int count, double* rtt, bool event_stream = false) {
    json got = app.run_async(std::string("const [streamUrl, nowUrl, count, eventStream, done] = arguments;") + kClock + R"JS(
      (async () => {
        const H = window.__CORVINA__;
        let best = null;
        for (let i = 0; i < 60; i++) {
          const p0 = edge();
          const server = Number(await (await H.fetch(nowUrl)).text()) / 1000;
          const p1 = exact();
          if (!best || p1 - p0 < best.rtt) best = { rtt: p1 - p0, offset: server - (p0 + p1) / 2 };
        }
        const controller = new AbortController();
        const headers = eventStream ? { Accept: 'text/event-stream' } : {};
        const reader = (await H.fetch(streamUrl, { signal: controller.signal, headers })).body.getReader();
        const decoder = new TextDecoder();
        const latencies = [];
        let buffer = '';
        while (latencies.length < count) {
          const { value, done: end } = await reader.read();
          if (end) break;
          const received = exact() + best.offset;
          buffer += decoder.decode(value, { stream: true });
          for (let k; (k = buffer.indexOf('\n\n')) >= 0; buffer = buffer.slice(k + 2)) {
            latencies.push(received - Number(buffer.slice(0, k).split(' ')[2]) / 1000);
          }
        }
        controller.abort();
        done({ latencies, rtt: best.rtt });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({stream_url, now_url, count, event_stream}));
    if (got.contains("failed")) {
        std::printf("  failed: %s\n", got.dump().c_str());
        return std::nullopt;
    }
    *rtt = got["rtt"].get<double>();
    return stats(got["latencies"].get<std::vector<double>>());
}

std::string event_text(int i) { return "data: " + std::to_string(i) + " " + std::to_string(clock_us(CLOCK_REALTIME)) + "\n\n"; }

// `host` is an ordinary loopback server, `engine` the same routes on the
// engine's address (the page reaches it directly).
void fetch_chunk_latency(AppSession& app, const HttpServer& host, const HttpServer& engine, int count) {
    ChunkServer stream(20ms, event_text);
    auto curl = stats(curl_chunk_latency(stream.url(), count));
    auto curl_engine = stats(curl_chunk_latency(engine.url("/events"), count));
    double host_rtt = 0, direct_rtt = 0;
    auto through_host = page_chunk_latency(app, stream.url(), host.url("/now"), count, &host_rtt);
    auto direct = page_chunk_latency(app, engine.url("/events"), engine.url("/now"), count, &direct_rtt);
    double interface_rtt = 0;
    auto as_interface = page_chunk_latency(app, engine.url("/events"), engine.url("/now"), count, &interface_rtt, true);
    std::printf("event-stream chunk latency, server write to reader (%d chunks, one per 20 ms)\n", count);
    std::printf("  curl -N (raw server):          p50 %.3f ms  p90 %.3f ms\n", curl.p50, curl.p90);
    std::printf("  curl -N (engine address):      p50 %.3f ms  p90 %.3f ms\n", curl_engine.p50, curl_engine.p90);
    if (through_host)
        std::printf("  page through host fetch:       p50 %.3f ms  p90 %.3f ms  (+%.3f ms over curl, +/- %.3f)\n",
                    through_host->p50, through_host->p90, through_host->p50 - curl.p50, host_rtt / 2);
    if (direct)
        std::printf("  page direct to engine address: p50 %.3f ms  p90 %.3f ms  (+%.3f ms over curl, +/- %.3f)\n",
                    direct->p50, direct->p90, direct->p50 - curl_engine.p50, direct_rtt / 2);
    if (as_interface)
        std::printf("  engine address, Accept: text/event-stream (the interface's stream, through the host):\n"
                    "                                 p50 %.3f ms  p90 %.3f ms  (+%.3f ms over curl, +/- %.3f)\n",
                    as_interface->p50, as_interface->p90, as_interface->p50 - curl_engine.p50, interface_rtt / 2);
}

// The routes of both benchmark servers: a large body, an endless event
// stream and the server's clock, answering the page's origin.
void bench_routes(httplib::Server& s, size_t total) {
    s.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
    });
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "corvina-app://localhost");
    });
    s.Get("/big", [total](const httplib::Request&, httplib::Response& res) {
        auto block = std::make_shared<std::string>(1024 * 1024, 'x');
        res.set_content_provider(total, "application/octet-stream",
                                 [block, total](size_t offset, size_t, httplib::DataSink& sink) {
                                     size_t n = std::min(block->size(), total - offset);
                                     return sink.write(block->data(), n);
                                 });
    });
    s.Get("/events", [](const httplib::Request&, httplib::Response& res) {
        auto index = std::make_shared<int>(0);
        res.set_chunked_content_provider("text/event-stream", [index](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(20ms);
            std::string text = event_text((*index)++);
            return sink.write(text.data(), text.size());
        });
    });
    s.Get("/now", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(clock_us(CLOCK_REALTIME)), "text/plain");
    });
}

double curl_seconds(const std::string& url) {
    fs::path out = fs::temp_directory_path() / "bench-curl-time.txt";
    SpawnOptions options;
    options.output_file = out.string();
    Child curl({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{time_total}\n", url}, {{"PATH", "/usr/bin:/bin"}},
               options);
    curl.wait(120s);
    std::ifstream in(out);
    double seconds = 0;
    in >> seconds;
    fs::remove(out);
    return seconds;
}

std::optional<json> page_read(AppSession& app, const std::string& url) {
    json got = app.run_async(R"JS(
      const [url, done] = arguments;
      (async () => {
        const t0 = performance.now();
        const reader = (await window.__CORVINA__.fetch(url)).body.getReader();
        let bytes = 0, chunks = 0;
        for (;;) { const { value, done: end } = await reader.read(); if (end) break; bytes += value.length; chunks++; }
        done({ bytes, chunks, ms: performance.now() - t0 });
      })().catch((e) => done({ failed: String(e) }));
    )JS",
                             json::array({url}));
    if (got.contains("failed")) {
        std::printf("  failed: %s\n", got.dump().c_str());
        return std::nullopt;
    }
    return got;
}

// Each road is read `rounds` times: the first read of a road also pays for
// the connection and the page's first run of the reading code.
void fetch_throughput(AppSession& app, const HttpServer& host, const HttpServer& engine, size_t megabytes, int rounds) {
    double curl_s = curl_seconds(host.url("/big"));
    std::printf("throughput of a %zu MB response, %d rounds each\n", megabytes, rounds);
    std::printf("  curl:                          %.0f MB/s (%.2f s)\n", double(megabytes) / curl_s, curl_s);
    for (auto [label, url] : {std::pair{"page through host fetch:      ", host.url("/big")},
                              std::pair{"page direct to engine address:", engine.url("/big")}}) {
        std::vector<double> rates;
        std::string each;
        for (int round = 0; round < rounds; ++round) {
            auto got = page_read(app, url);
            if (!got) break;
            double page_s = (*got)["ms"].get<double>() / 1000;
            double mib = double((*got)["bytes"].get<size_t>()) / (1024 * 1024);
            rates.push_back(mib / page_s);
            char one[96];
            std::snprintf(one, sizeof one, "%s%.0f (%d chunks)", each.empty() ? "" : ", ", rates.back(),
                          (*got)["chunks"].get<int>());
            each += one;
        }
        if (rates.empty()) continue;
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %s median %.0f MB/s; each round MB/s: %s\n", label, sorted[sorted.size() / 2], each.c_str());
    }
}

}  // namespace
}  // namespace corvina::desktop

int main(int argc, char** argv) {
    using namespace corvina::desktop;
    // corvina_bench_host [calls] [sections: start,invoke,bare,fetch] [rounds of the 100 MB read]
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string sections = argc > 2 ? argv[2] : "start,invoke,bare,fetch";
    int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    auto wanted = [&](const char* name) { return sections.find(name) != std::string::npos; };
    become_subreaper();
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvina-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    ::setenv("TMPDIR", tmpl.c_str(), 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        virtual_display();
        if (wanted("start")) cold_start(5);
        if (wanted("invoke") || wanted("bare") || wanted("fetch")) {
            // The same routes twice: on an ordinary loopback port (the host's
            // fetch carries them) and on the engine's address (the page's own).
            constexpr size_t kMegabytes = 100;
            HttpServer host([](httplib::Server& s) { bench_routes(s, kMegabytes * 1024 * 1024); });
            HttpServer engine([](httplib::Server& s) { bench_routes(s, kMegabytes * 1024 * 1024); });
            AppOptions options;
            options.extra_env["CORVINA_ENGINE_PORT"] = std::to_string(engine.port());
            options.extra_env["CORVINA_BENCH_BARE_MESSAGES"] = "1";
            AppSession app(options);
            if (wanted("invoke")) invoke_round_trip(app, calls);
            if (wanted("bare")) bridge_against_bare(app, std::min(calls, 2000), 5);
            if (wanted("fetch")) {
                fetch_chunk_latency(app, host, engine, 300);
                fetch_throughput(app, host, engine, kMegabytes, rounds);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    }
    stop_virtual_display();
    std::filesystem::remove_all(tmpl);
    return 0;
}
