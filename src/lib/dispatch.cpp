/*
 * Turns a command name and a JSON payload into a reply. dispatch_command looks the name up in the
 * command table; run then decodes the arguments, calls the handler and folds its errors and
 * exceptions into an error reply. Handlers read their values through the typed getters of Args,
 * which rely on the checks made while decoding. Work for the task pool takes its own copy of the
 * payload along, everything else runs on the calling thread.
 */
#include "lib/dispatch.h"

#include "util/task_pool.h"
#include "util/write_folders.h"

#include <future>

namespace corvina {

// Nothing stands for an absent key and for an explicit null alike, because decode_args stores
// neither for an optional argument. A stored value of another type makes get throw, which run
// turns into an error reply.
std::optional<std::string> Args::opt_text(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    return raw(key).get<std::string>();
}

std::optional<bool> Args::opt_flag(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    return raw(key).get<bool>();
}

std::optional<uint16_t> Args::opt_port(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    // get converts without a range check; check_value has already held an opt_port value to
    // 0..65535.
    return raw(key).get<uint16_t>();
}

std::optional<std::vector<std::string>> Args::opt_texts(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    return raw(key).get<std::vector<std::string>>();
}

json ExecResult::to_json() const {
    json j = json::object();
    j["ok"] = ok;
    j["status"] = status;
    j["stdout"] = out;
    j["stderr"] = err;
    return j;
}

CommandResult not_available(std::string_view command) {
    return err("Command " + std::string(command) + " is not available in this build yet");
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// The pointer refers into the table and travels into pool tasks, so the table must stay in place
// and unchanged while commands run.
const CommandSpec* find_command(std::string_view name) {
    for (auto& spec : command_table()) {
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    }
    return nullptr;
}

// The cause of a decoding failure for one present, non-null value.
static std::optional<std::string> check_value(const ArgSpec& arg, const json& v) {
    switch (arg.kind) {
    case ArgKind::text:
    case ArgKind::write_folder:
    case ArgKind::opt_text:
        if (!v.is_string()) return invalid_type(v, "a string");
        return std::nullopt;
    case ArgKind::flag:
    case ArgKind::opt_flag:
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        return std::nullopt;
    case ArgKind::opt_port:
        // A number written with a fraction, such as 80.0, is held as floating point and ends in
        // the type error below.
        if (v.is_number_unsigned() || (v.is_number_integer())) {
            auto n = v.get<int64_t>();
            // The conversion to int64_t cannot hold the largest unsigned values, so any unsigned
            // value above 65535 becomes 65536, which the next test refuses. For 70000 the message
            // still shows 70000, as it prints v and not n.
            if (v.is_number_unsigned() && v.get<uint64_t>() > 65535) n = 65536;
            if (n < 0 || n > 65535) return "invalid value: integer `" + v.dump() + "`, expected u16";
            return std::nullopt;
        }
        return invalid_type(v, "u16");
    case ArgKind::opt_texts:
        if (!v.is_array()) return invalid_type(v, "a sequence");
        for (auto& item : v) {
            if (!item.is_string()) return invalid_type(item, "a string");
        }
        return std::nullopt;
    case ArgKind::opt_runtime:
        if (!v.is_string()) return invalid_type(v, "string or map");
        if (v != "direct" && v != "tarnwell-orchestrator") {
            return "unknown variant `" + v.get<std::string>() + "`, expected `direct` or `tarnwell-orchestrator`";
        }
        return std::nullopt;
    case ArgKind::opt_remote_type:
        if (!v.is_string()) return invalid_type(v, "string or map");
        if (v != "opencode" && v != "tarnwell") {
            return "unknown variant `" + v.get<std::string>() + "`, expected `opencode` or `tarnwell`";
        }
        return std::nullopt;
    case ArgKind::record:
        // A record without a reader is accepted as it is.
        return arg.record ? arg.record(v) : std::nullopt;
    case ArgKind::app:
    case ArgKind::state:
        return std::nullopt;
    }
    return std::nullopt;
}

static bool is_optional(ArgKind k) {
    switch (k) {
    case ArgKind::opt_text:
    case ArgKind::opt_flag:
    case ArgKind::opt_port:
    case ArgKind::opt_texts:
    case ArgKind::opt_runtime:
    case ArgKind::opt_remote_type: return true;
    default: return false;
    }
}

Result<Args> decode_args(App& app, const CommandSpec& spec, const Payload& payload) {
    Args args;
    static const json kEmpty = json::object();
    // Any payload that is not an object reads as an empty one: required keys are then reported
    // missing, while a command with only optional arguments still decodes.
    const json& obj = payload.value.is_object() ? payload.value : kEmpty;
    const std::string command(spec.name);
    for (auto& arg : spec.args) {
        const std::string key(arg.key);
        auto fail = [&](const std::string& cause) {
            return err("invalid args `" + key + "` for command `" + command + "`: " + cause);
        };
        if (arg.kind == ArgKind::app) continue;
        if (arg.kind == ArgKind::state) {
            // Only the presence of the state is checked and nothing is stored in args.
            if (arg.state && !arg.state(app.states())) {
                return err("state not managed for field `" + key + "` on command `" + command +
                           "`; register the state at start-up before using this command");
            }
            continue;
        }
        // Placed after the app and state cases, so a command without keyed arguments accepts a
        // bytes payload.
        if (payload.bytes) {
            return fail("command " + command + " expected a value for key " + key +
                        " but the IPC call used a bytes payload");
        }
        auto it = obj.find(key);
        bool missing = it == obj.end();
        // A null for a required argument is not reported as missing. It goes on to check_value,
        // which answers with a type error for a text or a flag and leaves a record to its reader.
        if (missing || it->is_null()) {
            if (is_optional(arg.kind)) continue;
            if (missing) return fail("command " + command + " missing required key " + key);
        }
        if (auto cause = check_value(arg, *it)) return fail(*cause);
        if (arg.kind == ArgKind::write_folder) {
            // check_value has made sure that this is a string. The refusal is passed on without
            // the prefix that fail would add.
            if (auto safe = refuse_unsafe_write_folder(it->get<std::string>(), arg.key); !safe) return err(safe.error());
        }
        args.set(key, *it);
    }
    return args;
}

static Reply run(App& app, const CommandSpec& spec, const Payload& payload) {
    auto args = decode_args(app, spec, payload);
    if (!args) return Reply{false, args.error()};
    try {
        CommandCall call{app, *args};
        auto result = spec.handler(call);
        if (!result) return Reply{false, result.error()};
        // dump stays inside the try block because it throws on text that is not valid UTF-8.
        return Reply{true, result->dump()};
    } catch (const std::exception& e) {
        return Reply{false, std::string("Command ") + std::string(spec.name) + " failed: " + e.what()};
    } catch (...) {
        return Reply{false, std::string("Command ") + std::string(spec.name) + " failed"};
    }
}

bool dispatch_command(App& app, std::string_view name, const Payload& payload, ReplyFn reply) {
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    if (spec->runs == Runs::task_pool) {
        // The payload is copied since the caller's may be gone when the task starts; app is held
        // by reference and must outlive the task.
        TaskPool::shared().spawn([&app, spec, payload, reply = std::move(reply)] { reply(run(app, *spec, payload)); });
        return true;
    }
    reply(run(app, *spec, payload));
    return true;
}

Reply dispatch_and_wait(App& app, std::string_view name, const json& args) {
    // Shared, because ReplyFn is a std::function and needs a callable that can be copied, while a
    // promise can only be moved.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Payload payload{args, false};
    // An unknown name has to return here: no reply would ever fulfil the promise, and get would
    // wait for good.
    if (!dispatch_command(app, name, payload, [promise](Reply r) { promise->set_value(std::move(r)); })) {
        return Reply{false, not_found_text(name)};
    }
    return future.get();
}

}  // namespace corvina
