// Letting an OpenCode server store what it accepted before it is ended.
//
// OpenCode answers POST /session/{id}/prompt_async at once, but writes the
// user message only after the folder's instance and the services a prompt
// needs (its agents and providers) have loaded, seconds later on a busy
// machine; and the text of a reply that is streaming lives in memory until
// its part ends. A process ended in that while takes both with it: it handles
// SIGINT, SIGTERM and SIGHUP by running its exit hooks and ending, without
// writing either, and SIGTERM is sometimes not answered at all. So before the
// signal:
//   1. each folder it serves is asked for its agents and its providers, which
//      answer only once those have loaded; a prompt that was waiting on them
//      has written its message by then;
//   2. POST /global/dispose aborts every reply still running (the text so far
//      is written, the message marked aborted) and disposes every instance.
// Both steps are bounded; a server that does not answer in time is ended
// anyway, and the outcome says so.
//
// Shared by the core and the orchestrator stand-in; blocking, no state.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvina {

struct OpencodeServer {
    std::string base_url;  // http://127.0.0.1:PORT
    std::string username;
    std::string password;
};

struct SettleLimits {
    // For the folders' agents and providers, all folders together.
    std::chrono::milliseconds load{30000};
    // For the disposal.
    std::chrono::milliseconds dispose{10000};
};

struct SettleOutcome {
    bool loaded = false;    // every folder answered
    bool disposed = false;  // the disposal answered with success
    // Why a step did not end well, for the log; empty when both did.
    std::string problem;
};

SettleOutcome settle_opencode(const OpencodeServer& server, const std::vector<std::string>& folders,
                              const SettleLimits& limits = {});

// The first step alone, for a folder about to be disposed: empty once every
// folder answered, else why not.
std::string await_folders_loaded(const OpencodeServer& server, const std::vector<std::string>& folders,
                                 std::chrono::milliseconds limit = SettleLimits{}.load);

// The value of an Authorization header with Basic credentials.
std::string basic_authorization(const std::string& username, const std::string& password);
// A query parameter's value, percent-encoded (unreserved characters kept).
std::string percent_encode_component(const std::string& text);

// How long an ended OpenCode is given after its signal before it is killed.
inline constexpr std::chrono::milliseconds kOpencodeSignalGrace{5000};
// The whole end, settle and signal included: what those who wait for it allow.
inline constexpr std::chrono::milliseconds kOpencodeEndLimit = SettleLimits{}.load + SettleLimits{}.dispose +
                                                               kOpencodeSignalGrace + std::chrono::milliseconds(2000);

}  // namespace corvina
