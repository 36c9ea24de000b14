/*
 * Keeps a JSON list of running child processes on disk and, at the next start, kills those left
 * over from the run before. The list is turned into text and back, and the facts in /proc are
 * compared with an entry before anything is signalled. ChildRecord ties this together: take_over
 * acts on the old file, then add and remove change the list in memory and rewrite the whole file,
 * under one mutex, until release.
 */
#include "util/child_record.h"

#include "util/fs.h"
#include "util/json.h"
#include "util/unique_fd.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <sstream>

namespace corvina {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the file

std::string child_record_text(const ChildRecordFile& record) {
    // The keys written here must match those parse_child_record and read_child look up; one
    // renamed on a single side makes the next start refuse the file and end nothing.
    json children = json::array();
    for (const auto& c : record.children) {
        children.push_back(json{{"pid", c.pid}, {"startTime", c.start_time}, {"program", c.program}});
    }
    return pretty(json{{"bootId", record.boot_id}, {"children", children}}) + "\n";
}

namespace {

Result<const json*> member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return err(std::string("missing field `") + key + "`");
    return &*it;
}

Result<uint64_t> count_field(const json& obj, const char* key) {
    auto v = member(obj, key);
    if (!v) return err(v.error());
    if (!(*v)->is_number_unsigned()) return err(std::string("`") + key + "`: " + invalid_type(**v, "u64"));
    return (*v)->get<uint64_t>();
}

Result<std::string> string_field(const json& obj, const char* key) {
    auto v = member(obj, key);
    if (!v) return err(v.error());
    if (!(*v)->is_string()) return err(std::string("`") + key + "`: " + invalid_type(**v, "a string"));
    return (*v)->get<std::string>();
}

Result<RecordedChild> read_child(const json& entry) {
    if (!entry.is_object()) return err(invalid_type(entry, "a map"));
    auto pid = count_field(entry, "pid");
    if (!pid) return err(pid.error());
    // Never a group (0) nor init: neither is ever a child of the core.
    if (*pid < 2 || *pid > INT_MAX) return err("`pid`: " + std::to_string(*pid) + " is not a child's pid");
    auto start = count_field(entry, "startTime");
    if (!start) return err(start.error());
    auto program = string_field(entry, "program");
    if (!program) return err(program.error());
    return RecordedChild{static_cast<pid_t>(*pid), *start, *program};
}

}  // namespace

Result<ChildRecordFile> parse_child_record(const std::string& text) {
    auto parsed = parse_json_limited(text);
    if (!parsed) return err(parsed.error());
    const json& doc = *parsed;
    if (!doc.is_object()) return err(invalid_type(doc, "a map"));
    auto boot = string_field(doc, "bootId");
    if (!boot) return err(boot.error());
    auto list = member(doc, "children");
    if (!list) return err(list.error());
    if (!(*list)->is_array()) return err("`children`: " + invalid_type(**list, "a sequence"));
    ChildRecordFile record{*boot, {}};
    for (const auto& entry : **list) {
        auto child = read_child(entry);
        // Each earlier entry was appended, so the size is the index of the failing one: after two
        // good entries the text begins with children[2].
        if (!child) return err("children[" + std::to_string(record.children.size()) + "]: " + child.error());
        record.children.push_back(std::move(*child));
    }
    return record;
}

// ---------------------------------------------------------------- processes

std::optional<ProcStat> parse_proc_stat(const std::string& text) {
    // The name (field 2) is in parentheses and may hold spaces and ")".
    auto close = text.rfind(')');
    // The remaining fields start two characters past the last ")", beyond the space. For "7 (a) b)
    // S 1 7 ..." that leaves "S 1 7 ..."; a text that ends before them is refused.
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    ProcStat stat;
    std::string skip;
    long long pgrp = 0;
    if (!(rest >> stat.state >> skip >> pgrp)) return std::nullopt;  // fields 3, 4, 5
    // Skips the sixteen fields 6 to 21, which leaves the stream at field 22.
    for (int f = 6; f < 22; ++f) {
        if (!(rest >> skip)) return std::nullopt;
    }
    if (!(rest >> stat.start_time)) return std::nullopt;
    stat.pgrp = static_cast<pid_t>(pgrp);
    return stat;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    auto text = read_file_if_exists("/proc/" + std::to_string(pid) + "/stat");
    if (!text || !*text) return std::nullopt;
    return parse_proc_stat(**text);
}

std::string current_boot_id() {
    auto text = read_file_if_exists("/proc/sys/kernel/random/boot_id");
    // An unknown id becomes the empty string, which end_recorded_children refuses, so nothing is
    // signalled then.
    if (!text || !*text) return "";
    std::string id = **text;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

namespace {

// True when the process ran as recorded and was sent SIGKILL.
bool end_if_same(const RecordedChild& c) {
    // The pidfd names one process: a signal through it never reaches a later
    // owner of the pid, whatever happens after the start-time check.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0)));
    if (!pidfd.valid()) return false;
    auto stat = read_proc_stat(c.pid);
    // The start time is read after the pidfd is open, so a match shows that the pidfd names the
    // recorded process: had the pid been reused before, the times would differ. A zombie has
    // already ended and only waits to be collected.
    if (!stat || stat->start_time != c.start_time || stat->state == 'Z') return false;
    // While its leader lives a group id cannot be reused: the group goes
    // first, the leader with it, together with what it started there.
    if (stat->pgrp == c.pid) return ::kill(-c.pid, SIGKILL) == 0;
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace

std::vector<RecordedChild> end_recorded_children(const ChildRecordFile& record, const std::string& boot_id) {
    std::vector<RecordedChild> ended;
    // Start times count from boot, so they can be compared only within one boot; later the same
    // pid and ticks could name an unrelated process. An empty id never matches, not even an empty
    // recorded one.
    if (boot_id.empty() || record.boot_id != boot_id) return ended;
    for (const auto& c : record.children) {
        if (end_if_same(c)) ended.push_back(c);
    }
    return ended;
}

// ---------------------------------------------------------------- the record

ChildRecord& ChildRecord::shared() {
    // Never destroyed: pumps may still report ends while the process exits.
    static ChildRecord* record = new ChildRecord();
    return *record;
}

ChildRecord::TakeOver ChildRecord::take_over(const fs::path& file) {
    std::lock_guard lock(m_mutex);
    TakeOver result;
    m_boot_id = current_boot_id();
    auto text = read_file_if_exists(file);
    if (!text) {
        result.problem = text.error();
    } else if (*text) {
        auto earlier = parse_child_record(**text);
        if (earlier) result.ended = end_recorded_children(*earlier, m_boot_id);
        else result.problem = "Ignored the unreadable " + file.string() + ": " + earlier.error();
    }
    // Only now does write_locked get this file as its target: the old record had to be read and
    // acted on before the write replaces it. Children added earlier, in memory, are written too.
    m_file = file;
    if (auto written = write_locked(); !written) result.problem = written.error();
    return result;
}

void ChildRecord::release() {
    std::lock_guard lock(m_mutex);
    // The file keeps its last contents; later add and remove calls change only the list in memory.
    m_file.reset();
}

uint64_t ChildRecord::add(pid_t pid, const std::string& program) {
    auto stat = read_proc_stat(pid);
    if (!stat) return 0;  // already gone and collected: nothing to end later
    std::lock_guard lock(m_mutex);
    m_children.push_back({pid, stat->start_time, program});
    if (auto written = write_locked(); !written) std::cerr << "[process] " << written.error() << std::endl;
    return stat->start_time;
}

void ChildRecord::remove(pid_t pid, uint64_t start_time) {
    std::lock_guard lock(m_mutex);
    // Both values must match, so a late report about an ended child does not drop a newer one that
    // got the same pid.
    auto gone = std::remove_if(m_children.begin(), m_children.end(),
                               [&](const auto& c) { return c.pid == pid && c.start_time == start_time; });
    if (gone == m_children.end()) return;
    m_children.erase(gone, m_children.end());
    if (auto written = write_locked(); !written) std::cerr << "[process] " << written.error() << std::endl;
}

// The caller must hold m_mutex; it is not recursive, so it cannot be taken again here. Having no
// file counts as success.
Result<void> ChildRecord::write_locked() {
    if (!m_file) return {};
    return write_file_atomic(*m_file, child_record_text({m_boot_id, m_children}), 0600);
}

}  // namespace corvina
