// dispatch_command: the one handler of every command the page invokes by
// name. It selects the command by exact name, decodes the arguments by kind
// and key in table order, runs the command and answers exactly once.
//
// Threads: the host runs synchronous commands one at a time on the command
// thread (see CommandQueue); the three router commands are handed to the task
// pool and answer from there. The dispatcher itself keeps no state.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// One answer per call: ok with a JSON result text, or an error text.
struct Reply {
    bool ok = false;
    std::string body;
};
using ReplyFn = std::function<void(Reply)>;

// The argument payload: normally a JSON value; a raw byte payload fails every
// keyed argument.
struct Payload {
    json value = json::object();
    bool bytes = false;
};

// Decoded arguments, keyed by their camelCase names; absent optional
// arguments are missing from the map.
class Args {
public:
    void set(const std::string& key, json value) { m_values[key] = std::move(value); }
    bool has(const std::string& key) const { return m_values.count(key) != 0; }
    const json& raw(const std::string& key) const { return m_values.at(key); }

    std::string text(const std::string& key) const { return raw(key).get<std::string>(); }
    std::optional<std::string> opt_text(const std::string& key) const;
    bool flag(const std::string& key) const { return raw(key).get<bool>(); }
    std::optional<bool> opt_flag(const std::string& key) const;
    std::optional<uint16_t> opt_port(const std::string& key) const;
    std::optional<std::vector<std::string>> opt_texts(const std::string& key) const;

private:
    std::map<std::string, json> m_values;
};

struct CommandCall {
    App& app;
    const Args& args;
};

using CommandResult = Result<json>;
using Handler = CommandResult (*)(CommandCall&);

enum class ArgKind {
    app,          // the application handle
    state,        // an object of the ManagedStateRegistry, looked up by type
    text,
    // A text naming a folder the command writes into (or authorises): refused
    // at decoding when it is the root, the home folder or above it, or a
    // system folder, with the check's own error text.
    write_folder,
    opt_text,
    flag,
    opt_flag,
    opt_port,
    opt_texts,
    opt_runtime,  // "direct" | "tarnwell-orchestrator"
    opt_remote_type,  // "opencode" | "tarnwell"
    record,
};

// Checks a record argument; returns the reader's cause text on failure.
using RecordReader = std::optional<std::string> (*)(const json& value);
// Tells whether the state type of an argument is registered.
using StatePresent = bool (*)(const ManagedStateRegistry& registry);

struct ArgSpec {
    const char* key;
    ArgKind kind;
    RecordReader record = nullptr;
    StatePresent state = nullptr;
};

enum class Runs {
    command_thread,
    task_pool,
    // Reads only the build's constants and the environment, which no command
    // changes: answered on the caller's thread (the GTK main loop) at once,
    // never behind the command thread.
    caller,
    // Reads project files (skills, OpenCode commands, scheduled jobs) and no
    // managed state: beside the command thread while only commands that
    // touch the engine alone run or wait ahead of it; otherwise in its place
    // in the queue, so it sees what the writes before it wrote.
    reader,
};

// What a command changes, as far as the readers are concerned.
enum class Touches {
    anything,
    // The engine's processes and state only: none of the files a reader reads.
    engine,
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    Handler handler;
    Runs runs = Runs::command_thread;
    Touches touches = Touches::anything;
};

// The commands, in table order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Decodes the payload; the first failing argument's error text otherwise.
Result<Args> decode_args(App& app, const CommandSpec& spec, const Payload& payload);

// Returns false (and answers nothing) for an unknown name; the host then
// rejects the call with not_found_text(name).
bool dispatch_command(App& app, std::string_view name, const Payload& payload, ReplyFn reply);
std::string not_found_text(std::string_view name);

// Synchronous convenience for tests and tools: runs the command (waiting for
// an asynchronous one) and returns its reply.
Reply dispatch_and_wait(App& app, std::string_view name, const json& args);

// ExecResult {ok, status, stdout, stderr}.
struct ExecResult {
    bool ok = false;
    int32_t status = 0;
    std::string out;
    std::string err;
    json to_json() const;
};

// Answer for commands whose area has not landed yet.
CommandResult not_available(std::string_view command);

}  // namespace corvina
