// The operation tables of the host facilities. Each facility file lists its
// operations; facilities.cpp gathers them behind the access check.
#pragma once

#include "host/facilities.h"
#include "host/gtk_host_native.h"
#include "lib/app_config.h"

#include <optional>
#include <string>
#include <vector>

namespace corvina::host {

// An operation runs on the main thread and answers through `reply` exactly
// once, now or later. `grant` is the permission entry that admitted the call
// (with its command scope).
using Operation = void (*)(GtkHost& host, const config::GrantedOperation& grant, const json& args,
                           FacilityReply reply);

struct OperationEntry {
    const char* facility;
    const char* operation;
    Operation run;
};

std::vector<OperationEntry> basic_operations();    // app, event, path, process, deep-link
std::vector<OperationEntry> window_operations();   // window, webview
std::vector<OperationEntry> dialog_operations();
std::vector<OperationEntry> opener_operations();
std::vector<OperationEntry> image_operations();    // image, resource
std::vector<OperationEntry> http_operations();
std::vector<OperationEntry> updater_operations();

// Argument readers: a missing or null key gives nothing; a key of another
// type throws ArgumentError, which the facility call answers as its error.
struct ArgumentError {
    std::string text;
};
std::optional<std::string> arg_text(const json& args, const char* key);
std::optional<bool> arg_flag(const json& args, const char* key);
std::optional<double> arg_number(const json& args, const char* key);
std::optional<std::vector<std::string>> arg_texts(const json& args, const char* key);
// A required text: throws ArgumentError when missing.
std::string need_text(const json& args, const char* key);

}  // namespace corvina::host
