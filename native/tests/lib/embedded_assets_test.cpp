// The asset table generated from dist/ at build time, served as the windows will see it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/app_context.hpp"
#include "lib/asset_resolver.hpp"
#include "lib/embedded_files.hpp"

namespace quorvane {
namespace {

// Gives the value of the first header named exactly Content-Security-Policy. An answer with no
// such header gives an empty string, so a missing policy and an empty one compare equal.
std::string policy_of(const desktop::AssetAnswer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Security-Policy") return value;
  }
  return "";
}

// The key starts with a slash, so it is joined straight onto QUORVANE_DIST. A file that is missing
// reads as an empty string.
std::string read_dist(const std::string& key) {
  std::ifstream in(std::string(QUORVANE_DIST) + key, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedAssets, EveryFileOfTheBuiltPageIsServedWithItsBytesAndType) {
  const std::string policy = content_security_policy_header({});
  auto table = embedded_asset_table();
  ASSERT_GE(table.size(), 6u);
  bool script = false, style = false;
  for (const EmbeddedAsset& asset : table) {
    SCOPED_TRACE(std::string(asset.key));
    auto answer = resolve_asset(table, asset.key, policy);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, read_dist(std::string(asset.key)));
    if (asset.key.ends_with(".js")) {
      script = true;
      EXPECT_EQ(answer->mime_type, "text/javascript");
    }
    if (asset.key.ends_with(".css")) {
      style = true;
      EXPECT_EQ(answer->mime_type, "text/css");
    }
  }
  EXPECT_TRUE(script && style);

  // The root path answers with index.html, and it carries the policy the test passed in.
  auto page = resolve_asset(table, "/", policy);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(policy_of(*page), policy);
  EXPECT_EQ(page->body, read_dist("/index.html"));
  // A path with no file of its own, such as /settings, gets the same body as the page.
  EXPECT_EQ(resolve_asset(table, "/settings", policy)->body, page->body);

  auto logo = resolve_asset(table, "/logo.png", policy);
  EXPECT_EQ(logo->mime_type, "image/png");
  // Images answer without a policy header, and so do the sounds below.
  EXPECT_EQ(policy_of(*logo), "");
  // The second name writes its dot as %2E, so the path is expected to be percent-decoded before it
  // is looked up and typed.
  for (const char* sound : {"/sounds/marin.mp3", "/sounds/cedar%2Emp3"}) {
    auto answer = resolve_asset(table, sound, policy);
    EXPECT_EQ(answer->mime_type, "audio/mpeg") << sound;
    EXPECT_EQ(policy_of(*answer), "") << sound;
  }
}

TEST(EmbeddedAssets, IconsAreTheDrawnOnes) {
  auto window_icon = embedded_window_icon();
  EXPECT_EQ(window_icon.width, 32);
  EXPECT_EQ(window_icon.height, 32);
  // 32 by 32 pixels at four bytes each is 4096 bytes.
  EXPECT_EQ(window_icon.pixels.size(), 4096u);
  auto tray = embedded_tray_icon_png();
  ASSERT_GT(tray.size(), 24u);
  // The PNG header: 105 x 105, 8 bits a channel, colour type 6 (RGBA).
  auto be32 = [&](std::size_t at) {
    // Reads the four bytes at `at` as a big-endian unsigned number, the byte order PNG uses.
    return (std::uint32_t{tray[at]} << 24) | (std::uint32_t{tray[at + 1]} << 16) |
           (std::uint32_t{tray[at + 2]} << 8) | tray[at + 3];
  };
  // Width sits at byte 16 and height at byte 20 because the 8-byte signature, the 4-byte chunk
  // length and the 4-byte IHDR type come first. Bit depth and colour type follow at bytes 24 and
  // 25.
  EXPECT_EQ(be32(16), 105u);
  EXPECT_EQ(be32(20), 105u);
  EXPECT_EQ(tray[24], 8);
  EXPECT_EQ(tray[25], 6);
}

}  // namespace
}  // namespace quorvane
