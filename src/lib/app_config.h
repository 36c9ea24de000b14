// The fixed description of the application handed to the host at start:
// identity, the one window, the served origin, the facility settings and the
// permission set of the page. Nothing here is read at run time.
#pragma once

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

// The application's own origin: a custom scheme registered as secure, local
// and CORS-enabled. The deep-link scheme is separate.
inline constexpr const char* kAppScheme = "corvina-app";
inline constexpr const char* kAppOrigin = "corvina-app://localhost";
inline constexpr const char* kAssetScheme = "corvina-asset";
inline constexpr const char* kDeepLinkScheme = "corvina";

// The policy served with every page of the application's origin.
std::string content_security_policy();

// Facilities -----------------------------------------------------------------

struct GrantedOperation {
    std::string_view facility;
    std::string_view operation;
    int command_scope;  // 0: none
};

// The operations the page may call ("facility|operation"), 110 in all.
const std::vector<GrantedOperation>& granted_operations();
const GrantedOperation* find_granted(std::string_view facility, std::string_view operation);

// Scope 1 (opening a path): base-folder patterns; scopes 2..6 (HTTP).
const std::vector<std::string>& open_path_scope();
const std::vector<std::string>& http_url_scope();
const std::vector<std::string>& opener_url_scope();
// The ten folders of the local-file asset protocol.
const std::vector<std::string>& asset_protocol_scope();

}  // namespace corvina::config
