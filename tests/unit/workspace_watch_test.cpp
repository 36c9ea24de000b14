// The workspace watcher: path classification, the 750 ms window, and real
// inotify watches on folders below the test sandbox.
#include "lib/dispatch.h"
#include "support/test_env.h"
#include "workspace/watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace corvina::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::fresh_dir;
using testing::write_file;

TEST(WorkspaceWatchRules, PathsAreClassifiedByTheFirstMatchingRule) {
    struct Case {
        const char* path;
        const char* reason;  // nullptr: skipped
    };
    const Case cases[] = {
        {"/w/.opencode/skills/x/SKILL.md", "skills"},
        {"/w/.opencode/skills", "skills"},
        {"/w/.OpenCode/Skills/x/skill.md", "skills"},
        {"/w/.opencode/s\u212Aills/x/a.md", "skills"},  // KELVIN SIGN lower-cases to "k"
        {"C:\\w\\.opencode\\skills\\x\\SKILL.md", "skills"},
        {"/w/.opencode/agents/a.md", "agents"},
        {"/w/.opencode/agent/a.md", "agents"},
        {"/w/.opencode/commands/c.md", "commands"},
        {"/w/.opencode/command/c.md", "commands"},
        {"/w/.opencode/plugins/p.js", "plugins"},
        {"/w/opencode.json", "config"},
        {"/w/opencode.jsonc", "config"},
        {"/w/.opencode/opencode.json", "config"},
        {"/w/AGENTS.md", "agents"},
        {"/w/Agents.MD", "agents"},
        {"/w/.opencode/agents.md", nullptr},
        {"/w/.opencode/tarnwell.json", nullptr},
        {"/w/tarnwell.json", nullptr},
        {"/w/.opencode/skills/tarnwell.json", nullptr},
        {"/w/.opencode/skills/x/cache.db", nullptr},
        {"/w/.opencode/skills/x/data.db-wal", nullptr},
        {"/w/.opencode/skills/x/data.db-journal", nullptr},
        {"/w/.opencode/skills/x/data.DB-SHM", nullptr},
        {"/w/.opencode/plugins/.DS_Store", nullptr},
        {"/w/.opencode/commands/Desktop.ini", nullptr},
        {"/w/.opencode/agents/.localized", nullptr},
        {"/w/package.json", nullptr},
        {"/w/.opencode/notes.txt", nullptr},
        {"/w/.opencode/skillsets/a.md", nullptr},
    };
    for (auto& [path, reason] : cases) {
        auto got = reload_reason(path);
        if (reason) {
            EXPECT_EQ(got, std::optional<std::string>(reason)) << path;
        } else {
            EXPECT_EQ(got, std::nullopt) << path;
        }
    }
}

TEST(WorkspaceWatchRules, TheWindowRunsFromTheLastEmission) {
    struct Case {
        std::vector<int> at_ms;
        std::vector<bool> emitted;
    };
    const Case cases[] = {
        {{0, 300, 800}, {true, false, true}},
        {{0, 700, 1400}, {true, false, true}},
        {{0, 749, 750}, {true, false, true}},
        {{1000, 500, 1749, 1750}, {true, false, false, true}},  // an earlier clock counts as no time passed
    };
    const MonoTime t0 = std::chrono::steady_clock::now();
    for (auto& [at_ms, emitted] : cases) {
        LastEmission last;
        for (size_t i = 0; i < at_ms.size(); ++i) {
            EXPECT_EQ(should_emit_reload(last, t0 + std::chrono::milliseconds(at_ms[i])), emitted[i]) << "at " << at_ms[i];
        }
    }
}

// Collects reload events from the native listeners. Given the watcher's
// last emission, it also notes when each emission was decided (the listener
// runs on the watcher's thread right after that decision).
class ReloadEvents {
public:
    explicit ReloadEvents(App& app, std::shared_ptr<LastEmission> last = nullptr) {
        app.add_listener([this, last](const std::string& event, const json& payload) {
            if (event != kReloadRequiredEvent) return;
            std::optional<MonoTime> at;
            if (last) at = *last->lock();
            std::lock_guard lock(m_mutex);
            m_events.push_back(payload);
            m_times.push_back(at.value_or(std::chrono::steady_clock::now()));
            m_cv.notify_all();
        });
    }
    // Waits (bounded) until at least `n` events arrived.
    bool wait_for(size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_events.size() >= n; });
    }
    // Waits (bounded) until an event for `path` arrived.
    bool wait_for_path(const std::string& path, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto& e : m_events) {
                if (e["path"] == path) return true;
            }
            return false;
        });
    }
    std::vector<json> seen() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Waits until the window that the last emission opened has closed.
    void wait_out_the_window() {
        MonoTime last;
        {
            std::lock_guard lock(m_mutex);
            if (m_times.empty()) return;
            last = m_times.back();
        }
        std::this_thread::sleep_until(last + kReloadWindow + 50ms);
    }
    // True when no two emissions came within the window of each other.
    bool spaced_by_the_window() {
        std::lock_guard lock(m_mutex);
        for (size_t i = 1; i < m_times.size(); ++i) {
            if (m_times[i] - m_times[i - 1] < kReloadWindow) return false;
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<json> m_events;
    std::vector<MonoTime> m_times;
};

TEST(WorkspaceWatchRules, OnlyTheFirstQualifyingPathOfAKeptEventCounts) {
    HeadlessApp app;
    ReloadEvents events(app);
    fs::path dir = fresh_dir("watch-synthetic");
    fs::create_directories(dir / ".opencode" / "skills" / "x");
    LastEmission last;
    ConfigContents configs;
    const fs::path folder = dir / ".opencode" / "skills" / "x";
    const fs::path skill = folder / "SKILL.md";
    const fs::path config = dir / "opencode.json";
    for (FsEvent event : {FsEvent{true, "overflow", FsEventKind::create, {skill}}, FsEvent{false, {}, FsEventKind::access, {skill}},
                          FsEvent{false, {}, FsEventKind::close_write, {skill}},
                          FsEvent{false, {}, FsEventKind::modify_metadata, {skill}},
                          FsEvent{false, {}, FsEventKind::create, {folder}}}) {  // a folder
        on_workspace_fs_event(app, last, configs, event);
    }
    EXPECT_TRUE(events.seen().empty());
    on_workspace_fs_event(app, last, configs, FsEvent{false, {}, FsEventKind::modify_name, {dir / "package.json", skill, config}});
    auto seen = events.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].dump(), json({{"path", skill.string()}, {"reason", "skills"}}).dump());
    ASSERT_EQ(app.webview_events.size(), 1u);
    EXPECT_EQ(app.webview_events[0].first, "corvina://reload-required");
    EXPECT_EQ(app.webview_events[0].second, seen[0].dump());
}

// A configuration file counts when its writer is done and its bytes differ
// from those last reported: OpenCode writes some projects' opencode.json back,
// unchanged, on every load, and the reload that write would start makes it
// write again.
TEST(WorkspaceWatchRules, AConfigFileCountsOnlyWhenItsBytesChange) {
    HeadlessApp app;
    ReloadEvents events(app);
    const fs::path dir = fresh_dir("watch-config-bytes");
    const fs::path config = dir / "opencode.json";
    const std::string commented = "{\n  // the user's own note\n  \"model\": \"a/b\"\n}\n";
    write_file(config, commented);
    ConfigContents configs;
    remember_config_files(configs, dir);

    struct Step {
        const char* what;
        FsEventKind kind;
        std::optional<std::string> bytes;  // none: the file is removed first
        bool emitted;
    };
    const Step steps[] = {
        {"the same bytes written back", FsEventKind::close_write, commented, false},
        {"the same bytes moved into place", FsEventKind::modify_name, commented, false},
        {"a write still going on", FsEventKind::modify_data, "{", false},
        {"a file still being created", FsEventKind::create, "{}", false},
        {"new bytes, once written", FsEventKind::close_write, "{}", true},
        {"those bytes written back", FsEventKind::close_write, "{}", false},
        {"the file removed", FsEventKind::remove, std::nullopt, true},
        {"a removal heard twice", FsEventKind::remove, std::nullopt, false},
        {"the file back", FsEventKind::close_write, commented, true},
    };
    size_t expected = 0;
    for (auto& step : steps) {
        if (step.bytes) {
            write_file(config, *step.bytes);
        } else {
            fs::remove(config);
        }
        LastEmission last;  // each step outside the window of the one before
        on_workspace_fs_event(app, last, configs, FsEvent{false, {}, step.kind, {config}});
        if (step.emitted) ++expected;
        ASSERT_EQ(events.seen().size(), expected) << step.what;
    }
    EXPECT_EQ(events.seen().back(), json({{"path", config.string()}, {"reason", "config"}}));

    // A change dropped inside the window is not taken as reported: the same
    // bytes written again once the window has closed count.
    write_file(config, "{\"x\": 1}");
    LastEmission busy;
    ASSERT_TRUE(should_emit_reload(busy));
    on_workspace_fs_event(app, busy, configs, FsEvent{false, {}, FsEventKind::close_write, {config}});
    EXPECT_EQ(events.seen().size(), expected);
    LastEmission later;
    on_workspace_fs_event(app, later, configs, FsEvent{false, {}, FsEventKind::close_write, {config}});
    ASSERT_EQ(events.seen().size(), ++expected);

    // A link has no writer to wait for: its creation counts, a plain file's
    // does not.
    for (bool link : {true, false}) {
        fs::remove(config);
        if (link) {
            write_file(dir / "shared.json", "{\"linked\": true}");
            fs::create_symlink(dir / "shared.json", config);
        } else {
            write_file(config, "{\"plain\": true}");
        }
        LastEmission fresh;
        on_workspace_fs_event(app, fresh, configs, FsEvent{false, {}, FsEventKind::create, {config}});
        if (link) ++expected;
        EXPECT_EQ(events.seen().size(), expected) << (link ? "a link" : "a plain file");
    }
}

class WorkspaceWatcher : public ::testing::Test {
protected:
    void TearDown() override { stop_workspace_watcher(*state); }

    // Watches `dir` as the only, watched workspace.
    Result<void> watch(const fs::path& dir) {
        WorkspaceState list;
        WorkspaceInfo w;
        w.id = stable_workspace_id(dir.string());
        w.name = "w";
        w.path = " " + dir.string() + " ";
        w.preset = "starter";
        list.workspaces.push_back(w);
        list.selected_workspace_id = list.watched_workspace_id = w.id;
        return watch_workspace(app, *state, list);
    }

    HeadlessApp app;
    std::shared_ptr<WorkspaceWatchState> state = app.states().get<WorkspaceWatchState>();
    ReloadEvents events{app, state->last_emit};
};

TEST_F(WorkspaceWatcher, ANewSkillInANewFolderEmitsOnce) {
    fs::path dir = fresh_dir("watch-skill");
    fs::create_directories(dir / ".opencode");
    ASSERT_TRUE(watch(dir));
    EXPECT_EQ(*state->root.lock(), dir.string());
    fs::create_directories(dir / ".opencode" / "skills" / "new");
    write_file(dir / ".opencode" / "skills" / "new" / "SKILL.md", "# skill\n");
    ASSERT_TRUE(events.wait_for(1));
    // The folder's and the file's several changes make one emission: any
    // other one (a machine that stalls the writer for longer than the window)
    // comes a whole window later.
    events.wait_out_the_window();
    const std::string skill = (dir / ".opencode" / "skills" / "new" / "SKILL.md").string();
    for (auto& e : events.seen()) {
        EXPECT_EQ(e, json({{"path", skill}, {"reason", "skills"}}));
    }
    EXPECT_TRUE(events.spaced_by_the_window());

    // The folder made after the watcher started is watched itself: a write
    // there once the window has closed emits.
    const fs::path notes = dir / ".opencode" / "skills" / "new" / "notes.md";
    auto until = std::chrono::steady_clock::now() + 30s;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < until) {
        events.wait_out_the_window();
        write_file(notes, "more");
        heard = events.wait_for_path(notes.string(), kReloadWindow * 2);
    }
    EXPECT_TRUE(heard) << "no event for a file in the new folder";
}

TEST_F(WorkspaceWatcher, NoiseAndUnrelatedFilesEmitNothing) {
    fs::path dir = fresh_dir("watch-noise");
    for (const char* sub : {"skills/x", "plugins", "commands", "agents"}) fs::create_directories(dir / ".opencode" / sub);
    ASSERT_TRUE(watch(dir));
    for (const char* name : {".opencode/skills/x/cache.db", ".opencode/plugins/.DS_Store", ".opencode/commands/Desktop.ini",
                             ".opencode/agents/.localized", ".opencode/skills/x/data.db-wal", ".opencode/tarnwell.json",
                             "tarnwell.json", "package.json", ".opencode/notes.txt", ".opencode/agents.md"}) {
        write_file(dir / name, "x");
    }
    fs::create_directories(dir / ".opencode" / "skills" / "empty");
    fs::create_directories(dir / "src" / ".opencode" / "skills");  // below the root: not watched
    write_file(dir / "src" / ".opencode" / "skills" / "SKILL.md", "x");
    EXPECT_FALSE(events.wait_for(1, 500ms));

    write_file(dir / "AGENTS.md", "x");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.seen()[0]["reason"], "agents");
}

TEST_F(WorkspaceWatcher, ABurstOfWritesEmitsOnce) {
    fs::path dir = fresh_dir("watch-burst");
    fs::create_directories(dir / ".opencode" / "commands");
    ASSERT_TRUE(watch(dir));
    for (int i = 0; i < 200; ++i) write_file(dir / ".opencode" / "commands" / ("c" + std::to_string(i % 20) + ".md"), "x");
    ASSERT_TRUE(events.wait_for(1));
    // A quick burst gives one emission; a burst that a busy machine spreads
    // out gives at most one per window.
    events.wait_out_the_window();
    EXPECT_TRUE(events.spaced_by_the_window());
    for (auto& e : events.seen()) EXPECT_EQ(e["reason"], "commands");
}

TEST_F(WorkspaceWatcher, RemovingTheSkillsFolderEmits) {
    fs::path dir = fresh_dir("watch-remove");
    write_file(dir / ".opencode" / "skills" / "x" / "SKILL.md", "x");
    ASSERT_TRUE(watch(dir));
    fs::remove_all(dir / ".opencode" / "skills");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.seen()[0]["reason"], "skills");
}

TEST_F(WorkspaceWatcher, AWorkspaceWithoutOpencodeFolderStillReportsItsConfig) {
    fs::path dir = fresh_dir("watch-bare");
    ASSERT_TRUE(watch(dir));
    write_file(dir / "opencode.json", "{}");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.seen()[0].dump(), json({{"path", (dir / "opencode.json").string()}, {"reason", "config"}}).dump());
}

TEST_F(WorkspaceWatcher, ConfigWrittenBackUnchangedEmitsNothing) {
    fs::path dir = fresh_dir("watch-config-same");
    const std::string commented = "// kept as written\n{\n  \"model\": \"a/b\", // trailing\n}\n";
    write_file(dir / "opencode.jsonc", commented);
    write_file(dir / ".opencode" / "opencode.json", "{}");
    ASSERT_TRUE(watch(dir));
    // Writes back in place and through a rename, then a file that always
    // counts: the watcher reports in order, so the first report must be it.
    // That file is moved into place, one event however slow the writer.
    auto write_back_then_agents = [&](const std::string& bytes) {
        write_file(dir / "opencode.jsonc", bytes);
        write_file(dir / "opencode.jsonc.tmp", bytes);
        fs::rename(dir / "opencode.jsonc.tmp", dir / "opencode.jsonc");
        write_file(dir / ".opencode" / "opencode.json", "{}");
        write_file(dir / "AGENTS.md.tmp", "x");
        fs::rename(dir / "AGENTS.md.tmp", dir / "AGENTS.md");
    };
    write_back_then_agents(commented);
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.seen()[0]["reason"], "agents");

    events.wait_out_the_window();
    const std::string edited = commented + "// edited\n";
    write_file(dir / "opencode.jsonc", edited);
    ASSERT_TRUE(events.wait_for(2));
    EXPECT_EQ(events.seen()[1], json({{"path", (dir / "opencode.jsonc").string()}, {"reason", "config"}}));

    // The engine's load after that edit writes the same bytes back.
    events.wait_out_the_window();
    write_back_then_agents(edited);
    ASSERT_TRUE(events.wait_for(3));
    EXPECT_EQ(events.seen()[2]["reason"], "agents");
}

TEST_F(WorkspaceWatcher, NothingIsWatchedWithoutALocalWatchedWorkspace) {
    fs::path dir = fresh_dir("watch-none");
    ASSERT_TRUE(watch(dir));
    ASSERT_TRUE(watch_workspace(app, *state, WorkspaceState{}));
    EXPECT_FALSE(*state->watcher.lock());
    EXPECT_FALSE(*state->root.lock());
    write_file(dir / "opencode.json", "{}");
    EXPECT_FALSE(events.wait_for(1, 300ms));
}

TEST_F(WorkspaceWatcher, AMissingFolderFailsAndLeavesNoWatcher) {
    fs::path dir = fresh_dir("watch-gone");
    ASSERT_TRUE(watch(dir));
    fs::remove_all(dir);
    auto watched = watch(dir);
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(),
              "Failed to watch workspace root: Input watch path is neither a file nor a directory. " + dir.string());
    EXPECT_FALSE(*state->watcher.lock());
    EXPECT_FALSE(*state->root.lock());
}

TEST_F(WorkspaceWatcher, APoisonedWatcherLockRefusesAndChangesNothing) {
    fs::path dir = fresh_dir("watch-poison");
    ASSERT_TRUE(watch(dir));
    state->watcher.lock().poison();
    auto watched = watch_workspace(app, *state, WorkspaceState{});
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(), "Failed to lock workspace watcher");
    EXPECT_TRUE(*state->watcher.lock());
    EXPECT_EQ(*state->root.lock(), dir.string());
}

TEST_F(WorkspaceWatcher, ACommandKeepsItsSavedListWhenWatchingFails) {
    fs::remove(*workspace_state_path(app));
    fs::path dir = fresh_dir("watch-command");
    Reply created = dispatch_and_wait(app, "workspace_create", {{"folderPath", dir.string()}, {"name", "n"}, {"preset", ""}});
    ASSERT_TRUE(created.ok) << created.body;
    std::string id = json::parse(created.body)["selectedId"];
    fs::remove_all(dir);
    Reply r = dispatch_and_wait(app, "workspace_set_runtime_active", {{"workspaceId", id}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Failed to watch workspace root: Input watch path is neither a file nor a directory. " + dir.string());
    EXPECT_EQ(load_workspace_state(app)->watched_workspace_id, id);
    EXPECT_FALSE(*state->watcher.lock());
    fs::remove(*workspace_state_path(app));
}

}  // namespace
}  // namespace corvina::workspace
