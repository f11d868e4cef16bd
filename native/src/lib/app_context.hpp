#pragma once
// The application context: every fixed value of the application that is not a user setting
// (identity, windows, security policy, updater configuration, grants per window), built once at
// start-up around the embedded asset table.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/context.hpp"
#include "lib/embedded_files.hpp"

namespace quorvane {

inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kVersion = "1.0.9";
inline constexpr std::string_view kIdentifier = "com.quorvane.desktop";
inline constexpr std::string_view kScheme = "quorvane";

inline constexpr std::string_view kMakerSite = "https://quorvane.app";
// The page plays the remote voice previews from a folder on this endpoint (media-src admits it).
inline constexpr std::string_view kPreviewStorage = "https://quorvane-voices.s3.amazonaws.com";
inline constexpr std::string_view kUpdateEndpoint =
    "https://downloads.quorvane.app/updates/quorvane-desktop/latest.json";
// The minisign public key file (comment line and key line), base64 as a whole.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjVDNzBFOTVCQkU1ODhEMwpSV1RUaU9XN2xRN0hK"
    "ZmRpZDk0T2tZMUIvc2FxUFJDOERUc2xjYWxpbk5DSHlxRHIyN1RiNERZcwo=";

std::vector<desktop::WindowDefinition> window_definitions();

// The page's policy: directive name to its source list, in directive-name order.
std::map<std::string, std::string> content_security_policy_directives();

// The policy as a header value, with the framework's script directive ('self' plus the hash
// sources of the framework's own scripts) added.
std::string content_security_policy_header(std::span<const std::string> framework_script_hashes);

desktop::Grants window_grants();
std::vector<std::string> opener_scope();
nlohmann::json service_config();

// The context of the application; `framework_script_hashes` are "'sha256-…'" sources.
desktop::AppContext build_app_context(AssetTable assets, const EmbeddedRgba& window_icon,
                                      std::span<const std::string> framework_script_hashes);

}  // namespace quorvane
