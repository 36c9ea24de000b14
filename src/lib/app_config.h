// The fixed description of the application handed to the host at start:
// identity, the one window, the served origin, the facility settings and the
// permission set of the page. Nothing here is read at run time.
#pragma once

#include "lib/scope_match.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvina::config {

inline constexpr const char* kProductName = "Corvina";
inline constexpr const char* kVersion = "0.11.199";
inline constexpr const char* kIdentifier = "com.quorvex.corvina";
inline constexpr const char* kMaker = "Quorvex";
inline constexpr const char* kPackageName = "corvina";

// Window `main`.
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Corvina";
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 820;
// The smallest window that still shows the sidebar, the header and the whole
// composer with its send button.
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 480;

// The application's own origin: a custom scheme registered as secure, local
// and CORS-enabled. The deep-link scheme is separate.
inline constexpr const char* kAppScheme = "corvina-app";
inline constexpr const char* kAppOrigin = "corvina-app://localhost";
inline constexpr const char* kAssetScheme = "corvina-asset";
inline constexpr const char* kDeepLinkScheme = "corvina";

// The policy served with every page of the application's origin;
// `engine_origins` ("http://127.0.0.1:P") are the further addresses the page
// may connect to.
std::string content_security_policy(const std::vector<std::string>& engine_origins = {});

// Facilities -----------------------------------------------------------------

struct GrantedOperation {
    std::string_view facility;
    std::string_view operation;
    int command_scope;  // 0: none
};

// The operations the page may call, 110 in all, under one grant: every
// window ("*"), no web-view label patterns, local content only.
const std::vector<GrantedOperation>& granted_operations();
const GrantedOperation* find_granted(std::string_view facility, std::string_view operation);
inline constexpr const char* kGrantWindowPattern = "*";

// Who makes a facility call: the calling window and web view, and whether the
// page is of the application's own origin.
struct CallSite {
    std::string window_label;
    std::string webview_label;
    bool local_origin = false;
};

// The access check of every facility call: the grant entry, or the refusal
// "Command {facility}.{operation} not allowed by ACL".
Result<const GrantedOperation*> check_access(std::string_view facility, std::string_view operation,
                                             const CallSite& site);
std::string acl_refusal(std::string_view facility, std::string_view operation);

// Command scopes by number: 1 opening a path; 2..6 the five HTTP operations.
// An unknown number gives an empty scope (nothing allowed).
scope::Scope command_scope(int id);
// The opener's facility scope (addresses it may open).
scope::Scope opener_scope();

const std::vector<std::string>& open_path_scope();
const std::vector<std::string>& http_url_scope();
const std::vector<std::string>& opener_url_scope();
// The ten folders of the local-file asset protocol.
const std::vector<std::string>& asset_protocol_scope();

}  // namespace corvina::config
