#pragma once
// What the program hands the framework to build an application from: identity, windows, the
// asset resolver behind the custom scheme, the security policy and the grants per window.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowDefinition {
  std::string label;
  std::string title;
  std::string url;  // relative to the custom scheme's root, e.g. "index.html?view=popup"
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  std::optional<int> max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<Rgba> background_color;
};

// One answer of the custom scheme.
struct AssetAnswer {
  std::string mime_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy
};

// Given the request path exactly as the web view reports it (percent-encoded, without the
// query), the answer; std::nullopt finishes the request with a not-found error.
using AssetResolver = std::function<std::optional<AssetAnswer>(std::string_view path)>;

// Which windows may call each framework or service operation ("event:listen",
// "opener:open_url", "updater:check", ...). Operations not listed are refused to every window.
struct Grants {
  std::map<std::string, std::vector<std::string>, std::less<>> operations;
  bool allows(std::string_view operation, std::string_view window_label) const;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows from the top, 4 bytes a pixel
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;                 // names the per-user folders
  std::string scheme = "app";             // custom scheme, served as {scheme}://localhost/
  std::vector<WindowDefinition> windows;  // created in this order
  AssetResolver assets;
  Grants grants;
  std::vector<std::string> opener_scope;  // glob patterns, e.g. "https://*"
  RgbaImage window_icon;
  nlohmann::json service_config = nlohmann::json::object();  // e.g. {"updater": {...}}
};

}  // namespace desktop
