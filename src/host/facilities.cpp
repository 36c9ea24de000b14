/*
 * Dispatches the page's facility calls and supplies the argument readers for operations.
 * call_facility checks access, looks up "{facility}.{operation}" in a table gathered from the
 * per-area lists, and runs the entry with its grant and a guarded reply. The readers report a bad
 * argument by throwing ArgumentError, which call_facility turns into a rejection.
 */
#include "host/facilities.h"

#include "host/facility_ops.h"

#include <iostream>
#include <map>

namespace corvina::host {

namespace {

using Table = std::map<std::string, Operation, std::less<>>;

const Table& operations() {
    // Built on the first call and kept. If two lists name the same operation, the later list wins.
    static const Table table = [] {
        Table t;
        for (auto list : {basic_operations, window_operations, dialog_operations, opener_operations,
                          image_operations, http_operations, updater_operations}) {
            for (auto& e : list()) t[std::string(e.facility) + "." + e.operation] = e.run;
        }
        return t;
    }();
    return table;
}

// An absent key, a null value and arguments that are not an object all count as "not given"; only
// a present value of the wrong type is an error.
const json* find_key(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrong_type(const char* key, const char* expected) {
    throw ArgumentError{std::string("invalid args `") + key + "`: expected " + expected};
}

}  // namespace

std::optional<std::string> arg_text(const json& args, const char* key) {
    const json* v = find_key(args, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrong_type(key, "a string");
    return v->get<std::string>();
}

std::optional<bool> arg_flag(const json& args, const char* key) {
    const json* v = find_key(args, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrong_type(key, "a boolean");
    return v->get<bool>();
}

std::optional<double> arg_number(const json& args, const char* key) {
    const json* v = find_key(args, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrong_type(key, "a number");
    return v->get<double>();
}

std::optional<std::vector<std::string>> arg_texts(const json& args, const char* key) {
    const json* v = find_key(args, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) wrong_type(key, "a list of strings");
    std::vector<std::string> out;
    for (auto& item : *v) {
        if (!item.is_string()) wrong_type(key, "a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// An empty string counts as given and is returned.
std::string need_text(const json& args, const char* key) {
    auto v = arg_text(args, key);
    if (!v) throw ArgumentError{std::string("missing required key `") + key + "`"};
    return *v;
}

void call_facility(GtkHost& host, const std::string& facility, const std::string& operation, const json& args,
                   FacilityReply reply) {
    // The caller has established that the page is of the application's origin.
    auto grant = config::check_access(facility, operation, {config::kMainWindowLabel, config::kMainWindowLabel, true});
    if (!grant) return reply(err(grant.error()));
    auto it = operations().find(facility + "." + operation);
    if (it == operations().end()) return reply(err(facility + "." + operation + " is not available on this platform"));
    // An operation that fails before answering must still answer once.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared by all copies of this reply, so an operation may keep one and answer
    // later. The first answer passes; others are dropped.
    FacilityReply once = [reply, answered](Result<json> r) {
        if (std::exchange(*answered, true)) return;
        reply(std::move(r));
    };
    // Catches only what is thrown before the operation returns. If it had already answered, the
    // rejection is dropped by the flag.
    try {
        it->second(host, **grant, args, once);
    } catch (const ArgumentError& e) {
        once(err(e.text));
    } catch (const std::exception& e) {
        std::cerr << "[host] " << facility << "." << operation << " failed: " << e.what() << std::endl;
        once(err(facility + "." + operation + " failed: " + e.what()));
    }
}

}  // namespace corvina::host
