// The record of the core's children, so that a later start can end any child
// that outlived a crash of this run.
//
// While the record is kept, a private file in the application data folder
// (written whole and atomically, mode 0600) names every running child: its
// pid, its start time (field 22 of /proc/<pid>/stat, clock ticks since boot)
// and the program it runs, under the id of the current boot:
//
//   {"bootId": "…", "children": [{"pid": 4242, "startTime": 981234, "program": "/…/opencode"}]}
//
// At start-up the running instance takes the file over: a recorded child of
// the earlier run that still runs (same boot, same pid, same start time) is
// killed with its process group, then the record starts afresh. A pid whose
// start time differs now belongs to another process and is never signalled;
// a record that cannot be read signals nothing.
//
// spawn_child adds a child as it starts and removes it once its end is seen.
// Until the file is taken over (tests, a second launch) the record lives in
// memory only; after release() (a relaunch hands the file to the next run)
// it is no longer written. Calls may come from any thread.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvina {

struct RecordedChild {
    pid_t pid = 0;
    uint64_t start_time = 0;
    std::string program;
    bool operator==(const RecordedChild&) const = default;
};

struct ChildRecordFile {
    std::string boot_id;
    std::vector<RecordedChild> children;
    bool operator==(const ChildRecordFile&) const = default;
};

std::string child_record_text(const ChildRecordFile& record);
// Strict: any missing or mistyped field, or a pid below 2, refuses the whole file.
Result<ChildRecordFile> parse_child_record(const std::string& text);

// The fields of /proc/<pid>/stat that identify a process.
struct ProcStat {
    char state = '?';
    pid_t pgrp = 0;
    uint64_t start_time = 0;
};
std::optional<ProcStat> parse_proc_stat(const std::string& text);
std::optional<ProcStat> read_proc_stat(pid_t pid);
// The kernel's id of this boot ("" when unknown).
std::string current_boot_id();

// Kills each recorded child that still runs as recorded, with its group when
// it leads one; gives those it ended. Nothing when `boot_id` is not the
// record's.
std::vector<RecordedChild> end_recorded_children(const ChildRecordFile& record, const std::string& boot_id);

class ChildRecord {
public:
    struct TakeOver {
        std::vector<RecordedChild> ended;    // leftovers of the earlier run
        std::optional<std::string> problem;  // an unreadable or unwritable record
    };

    static ChildRecord& shared();

    TakeOver take_over(const std::filesystem::path& file);
    void release();
    // Gives the start time recorded (0 when the child was already collected).
    uint64_t add(pid_t pid, const std::string& program);
    void remove(pid_t pid, uint64_t start_time);

private:
    Result<void> write_locked();

    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_file;
    std::string m_boot_id;
    std::vector<RecordedChild> m_children;
};

}  // namespace corvina
