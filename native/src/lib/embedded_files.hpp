#pragma once
// Files compiled into the program at build time by quorvane_embed: the web page's assets
// (Brotli streams keyed by their path), the tray icon PNG and the window icon's pixels.

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

struct EmbeddedAsset {
  std::string_view key;                // "/index.html", "/assets/index-….js", …
  std::span<const std::uint8_t> data;  // one Brotli stream
};

// Sorted by key in byte order.
using AssetTable = std::span<const EmbeddedAsset>;

struct EmbeddedRgba {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;  // rows from the top, 4 bytes a pixel
};

// Defined by the generated sources of the program (not in unit-only builds).
AssetTable embedded_asset_table();
std::span<const std::uint8_t> embedded_tray_icon_png();
EmbeddedRgba embedded_window_icon();

}  // namespace quorvane
