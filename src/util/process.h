// ChildProcess: the handle a process manager keeps for a supervised child.
// Dropping the handle does not end the process; kill() ends it (and, for
// children started in their own process group, everything it started).
#pragma once

#include <cstdint>

namespace corvina {

class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual uint32_t pid() const = 0;
    // Ends the child; returns false when it could not be signalled.
    virtual bool kill() = 0;
    // True once the child has been seen to end.
    virtual bool has_exited() = 0;
};

}  // namespace corvina
