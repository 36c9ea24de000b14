// Workspace registry figures: export and import of a large `.opencode` tree
// (wall time, peak resident memory), a burst of writes under a watched
// workspace (CPU time, events emitted), and load + save of a long workspace
// list. Runs in a temporary HOME; prints one line per figure.
//
//   corvina_bench_workspace [files=10000] [megabytes=50] [writes=10000] [workspaces=500]
#include "lib/app.h"
#include "workspace/archive.h"
#include "workspace/state.h"
#include "workspace/watch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace corvina;
using namespace corvina::workspace;
using Steady = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so an adjustment of the system time during a run cannot distort a figure.
double seconds_since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// Finds the first line that begins with the field and lets atol skip the padding and stop at the
// unit, so "VmHWM:   5120 kB" gives 5120. Pass the name with its colon, so that only the whole
// name matches. Returns -1 when no line matches.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One reading means little by itself; callers subtract two. The thread clock covers only the
// calling thread, so both of its readings must be taken on the thread being measured.
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The flags argument replaces O_TRUNC rather than adding to it: with 0 an existing file is
// overwritten from its start and keeps its length if that was longer. A failed or short write
// aborts the run, so no figure is printed for a half-written tree.
void write_text(const fs::path& path, const std::string& text, int flags = O_TRUNC) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
}

// Text that compresses like configuration files do.
std::string sample_text(std::mt19937& rng, size_t size) {
    static const char* words[] = {"skill", "agent", "command", "plugin", "model", "prompt", "tool", "review", "config",
                                  "workspace", "session", "the", "a", "with", "for", "when", "description", "---", "\n"};
    std::string out;
    // The loop can overshoot by at most 15 bytes: from size - 1, the longest word ("description",
    // 11) plus a four-digit number and a space (5) reaches size + 15. The spare 16 therefore avoid
    // a reallocation, and the resize below cuts the surplus.
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[rng() % (sizeof words / sizeof *words)];
        out += (rng() % 7 == 0) ? std::to_string(rng() % 10000) + " " : " ";
    }
    out.resize(size);
    return out;
}

// Builds the tree, registers it as a workspace, exports it, then imports that same archive into a
// new folder. A failed step prints its error and returns, and main goes on with the next
// benchmark.
void bench_archives(App& app, const fs::path& root, int files, int megabytes) {
    const fs::path ws = root / "archive-ws";
    // The fixed seed gives the same text in each run with the same arguments, which keeps runs
    // comparable.
    std::mt19937 rng(1);
    // Integer division drops the remainder: 50 MiB over 10000 files is 52428800 / 10000 = 5242
    // bytes each, 8800 bytes short of the total. The report multiplies back from this value, so it
    // shows what was written.
    const size_t per_file = static_cast<size_t>(megabytes) * 1024 * 1024 / static_cast<size_t>(files);
    const int per_dir = 100;
    for (int i = 0; i < files; ++i) {
        fs::path dir = ws / ".opencode" / "skills" / ("s" + std::to_string(i / per_dir));
        // The first file of each hundred creates the directory for the rest: file 250 goes to
        // s2/f50.md, and s2 was made at file 200.
        if (i % per_dir == 0) fs::create_directories(dir);
        write_text(dir / ("f" + std::to_string(i % per_dir) + ".md"), sample_text(rng, per_file));
    }
    write_text(ws / "opencode.json", "{}");

    WorkspaceState state;
    WorkspaceInfo w;
    w.path = ws.string();
    w.id = stable_workspace_id(w.path);
    w.name = "bench";
    w.preset = "starter";
    state.workspaces.push_back(w);
    // The export below is given only an id, so the workspace has to be in the saved state first.
    if (!save_workspace_state(app, state)) std::abort();

    // The archive lies beside the workspace, not inside it, so it cannot become part of the tree
    // being exported.
    const fs::path archive = root / "bench.zip";
    reset_peak();
    long base = status_kib("VmRSS:");
    auto start = Steady::now();
    auto exported = export_workspace_config(app, w.id, archive.string());
    double export_s = seconds_since(start);
    long export_peak = status_kib("VmHWM:");
    if (!exported) {
        std::printf("export failed: %s\n", exported.error().c_str());
        return;
    }
    std::printf("export: %d files, %.1f MB in, %.1f MB archive: %.2f s wall, peak RSS %ld KiB (%ld KiB above the %ld KiB before)\n",
                files + 1, static_cast<double>(per_file) * files / 1048576.0, static_cast<double>(fs::file_size(archive)) / 1048576.0,
                export_s, export_peak, export_peak - base, base);

    // Without a second reset, the import would report the peak of the export whenever that was
    // higher.
    reset_peak();
    base = status_kib("VmRSS:");
    start = Steady::now();
    auto imported = import_workspace_config(app, archive.string(), (root / "imported").string(), std::string("copy"));
    double import_s = seconds_since(start);
    long import_peak = status_kib("VmHWM:");
    if (!imported) {
        std::printf("import failed: %s\n", imported.error().c_str());
        return;
    }
    std::printf("import: %d entries: %.2f s wall, peak RSS %ld KiB (%ld KiB above the %ld KiB before)\n", files + 2, import_s,
                import_peak, import_peak - base, base);
}

// Measures what watching costs by subtraction: the CPU time of the whole process less that of this
// thread, which does the writing. Whatever other threads of the process use in that span counts as
// watcher time.
void bench_watcher(App& app, const fs::path& root, int writes) {
    const fs::path ws = root / "watch-ws";
    fs::create_directories(ws / ".opencode" / "commands");
    WorkspaceState state;
    WorkspaceInfo w;
    w.path = ws.string();
    w.id = stable_workspace_id(w.path);
    w.name = "watched";
    w.preset = "starter";
    state.workspaces.push_back(w);
    state.selected_workspace_id = state.watched_workspace_id = w.id;
    auto watch = app.states().get<WorkspaceWatchState>();
    // Atomic because the listener may run on a different thread from the one that reads the count
    // at the end.
    std::atomic<int> events{0};
    int listener = app.add_listener([&](const std::string& name, const json&) {
        if (name == kReloadRequiredEvent) ++events;
    });
    if (auto watching = watch_workspace(app, *watch, state); !watching) {
        std::printf("watch failed: %s\n", watching.error().c_str());
        return;
    }

    // Rewrites in place: a truncating rewrite makes ext4 flush at every close,
    // which would measure the disk rather than the watcher.
    const std::string text(256, 'x');
    double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double writer_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    auto start = Steady::now();
    // The writes cycle through 100 files: the first 100 create them, the rest overwrite them. The
    // text has a constant length, so writing without truncation still leaves complete files.
    for (int i = 0; i < writes; ++i) write_text(ws / ".opencode" / "commands" / ("c" + std::to_string(i % 100) + ".md"), text, 0);
    double burst_s = seconds_since(start);
    // Read before the pause, as is the wall time, while the process clock is read after it, so
    // that late work of the watcher is still counted. With 0.9 s for the process and 0.7 s for the
    // writer, 0.2 s is left for the watcher.
    double writer_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - writer_before;
    // Let the watcher thread drain its queue.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before;
    stop_workspace_watcher(*watch);
    app.remove_listener(listener);
    std::printf("watch burst: %d writes in %.2f s: watcher CPU %.3f s (process %.3f s, writer %.3f s), %d event(s) emitted\n", writes,
                burst_s, process_cpu - writer_cpu, process_cpu, writer_cpu, events.load());
}

void bench_list(App& app, const fs::path& root, int count) {
    WorkspaceState state;
    for (int i = 0; i < count; ++i) {
        WorkspaceInfo w;
        // Entries 4, 9, 14 and so on are remote, so a list of 500 has 100 remote and 400 local
        // workspaces.
        if (i % 5 == 4) {
            w.workspace_type = WorkspaceType::remote;
            w.remote_type = RemoteType::opencode;
            // The host number wraps at 250, so entries 4 and 254 share a base URL; their
            // directories still tell them apart.
            w.base_url = "http://10.0.0." + std::to_string(i % 250) + ":4096";
            w.directory = "/srv/project-" + std::to_string(i);
            w.path = *w.directory;
            w.id = remote_workspace_id(*w.base_url, w.directory);
            w.preset = "remote";
        } else {
            fs::path dir = root / "list" / ("ws-" + std::to_string(i));
            fs::create_directories(dir);
            w.path = dir.string();
            w.id = stable_workspace_id(w.path);
            w.preset = "starter";
        }
        w.name = "Workspace " + std::to_string(i);
        w.created_at = 1700000000000ull + static_cast<uint64_t>(i);
        state.workspaces.push_back(std::move(w));
    }
    state.selected_workspace_id = state.watched_workspace_id = state.workspaces.front().id;
    // This first save is outside the timing and gives the first round a file to load.
    if (!save_workspace_state(app, state)) std::abort();
    const int rounds = 50;
    auto start = Steady::now();
    // Each round saves the state it has just loaded, so the list keeps its length and the rounds
    // can be averaged.
    for (int i = 0; i < rounds; ++i) {
        auto loaded = load_workspace_state(app);
        if (!loaded || !save_workspace_state(app, *loaded)) std::abort();
    }
    double per_round = seconds_since(start) / rounds;
    auto path = workspace_state_path(app);
    std::printf("list: load + save of %d workspaces (%.0f KiB file): %.2f ms per round (mean of %d)\n", count,
                static_cast<double>(fs::file_size(*path)) / 1024.0, per_round * 1000.0, rounds);
}

}  // namespace

// Arguments are positional: to set the number of writes, the two before it must be given as well.
int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 50;
    const int writes = argc > 3 ? std::atoi(argv[3]) : 10000;
    const int workspaces = argc > 4 ? std::atoi(argv[4]) : 500;

    std::string tmpl = (fs::temp_directory_path() / "corvina-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so root can only be built from
    // it afterwards.
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root(tmpl);
    // The home folder and both variables must be in place before the app below is constructed, so
    // that it does not start with the user's own settings.
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    {
        // The inner block destroys the app before its directory tree is deleted.
        HeadlessApp app;
        bench_archives(app, root, files, megabytes);
        bench_watcher(app, root, writes);
        bench_list(app, root, workspaces);
    }
    fs::remove_all(root);
    return 0;
}
