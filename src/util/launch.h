// Starting a program so that it ends with the core.
//
// launch_program starts one program (clone, then exec) in a process group of
// its own, with standard input from /dev/null, the given descriptors as its
// output streams, nothing else of the core's descriptors, no blocked signals
// and default signal dispositions. A failure before the exec (a bad working
// folder, a missing program) is the launch's own error.
//
// Every child is armed with the kernel's parent-death signal (SIGKILL) before
// its exec, so it ends with the core however the core ends, a crash or
// kill -9 included. The kernel sends that signal when the *thread* that
// started the child ends, not the process: every launch therefore runs on one
// spawner thread that lives as long as the process (never joined, its state
// never destroyed), whichever thread asks. A child that finds the core
// already gone once the signal is armed ends at once instead of running on.
#pragma once

#include "util/result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace corvina {

struct LaunchSpec {
    std::string program;            // an absolute path, run as it is
    std::vector<std::string> argv;  // argv[0] included
    std::vector<std::string> env;   // the whole environment, "NAME=value"
    std::string cwd;                // "" keeps the core's working folder
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// The child's pid, or the system's text for the failed step ("No such file or
// directory (os error 2)").
Result<pid_t> launch_program(const LaunchSpec& spec);

}  // namespace corvina
