/*
 * Pins the fixed configuration the application is built from: the two window definitions, the
 * content security policy header, the operation grants per window, the updater settings and the
 * identity placed in the app context. Each test calls one builder function and compares its result
 * with literal values, so a change to any of those functions has to be mirrored here. The granted
 * helper looks an operation up in the grants map and checks whether the window label is in that
 * operation's list.
 */
#include "lib/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane {
namespace {

// Returns false both when the operation is absent and when the window is not listed, so an
// operation missing from the map counts as denied to every window.
bool granted(const desktop::Grants& grants, const std::string& operation,
             const std::string& window) {
  auto it = grants.operations.find(operation);
  if (it == grants.operations.end()) return false;
  return std::find(it->second.begin(), it->second.end(), window) != it->second.end();
}

TEST(AppContext, WindowsAreMainThenTheHiddenPopup) {
  auto windows = window_definitions();
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quorvane");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(520, 610));
  EXPECT_EQ(main.min_width, 440);
  EXPECT_EQ(main.min_height, 560);
  // These fields test as false, so the main window has no maximum size and no fixed position and
  // is centred instead.
  EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);
  EXPECT_TRUE(main.center && main.resizable && main.visible && main.decorations && main.focus);
  // The main window stays off the taskbar even though it is visible; the tray is how it is
  // reached.
  EXPECT_TRUE(main.skip_taskbar);
  EXPECT_FALSE(main.always_on_top || main.background_color);

  const auto& popup = windows[1];
  EXPECT_EQ(popup.label, "translation-popup");
  EXPECT_EQ(popup.title, "Quorvane Translation");
  EXPECT_EQ(popup.url, "index.html?view=popup");
  EXPECT_EQ(std::pair(popup.width, popup.height), std::pair(240, 70));
  // The popup is placed at fixed coordinates rather than centred, and it neither takes nor accepts
  // focus.
  EXPECT_EQ(popup.x, 5);
  EXPECT_EQ(popup.y, 10);
  EXPECT_FALSE(popup.center || popup.resizable || popup.visible || popup.decorations ||
               popup.shadow || popup.focus || popup.focusable);
  EXPECT_TRUE(popup.always_on_top && popup.visible_on_all_workspaces && popup.skip_taskbar);
  ASSERT_TRUE(popup.background_color);
  EXPECT_EQ(popup.background_color->r, 47);
  EXPECT_EQ(popup.background_color->g, 47);
  EXPECT_EQ(popup.background_color->b, 47);
  EXPECT_EQ(popup.background_color->a, 255);
}

TEST(AppContext, PolicyHeaderListsTheDirectivesInOrderWithTheFrameworkScripts) {
  // The given hashes are appended after 'self' in script-src only; the directives come in
  // alphabetical order and no other directive depends on the hashes.
  const std::vector<std::string> hashes = {"'sha256-abc='"};
  const std::string header = content_security_policy_header(hashes);
  EXPECT_EQ(header,
            "connect-src ipc: http://ipc.localhost https://quorvane.app 'self'; "
            "default-src 'self' customprotocol: asset:; "
            "font-src 'self' https://fonts.gstatic.com; "
            "img-src 'self' asset: http://asset.localhost blob: data:; "
            "media-src 'self' https://quorvane-voices.s3.amazonaws.com blob:; "
            "script-src 'self' 'sha256-abc='; "
            "style-src 'self' https://fonts.googleapis.com");
}

// Three groups: operations both windows hold, operations only the main window holds, and
// operations neither window holds.
TEST(AppContext, GrantsGiveThePopupOnlyTheEventOperations) {
  const auto grants = window_grants();
  for (const char* op : {"event:listen", "event:unlisten", "event:emit", "event:emit_to"}) {
    EXPECT_TRUE(granted(grants, op, "main")) << op;
    EXPECT_TRUE(granted(grants, op, "translation-popup")) << op;
  }
  for (const char* op : {"updater:check", "updater:download_and_install", "opener:open_url",
                         "opener:reveal_item_in_dir", "process:restart", "window:is_visible",
                         "app:version", "resources:close", "tray:set_tooltip", "menu:popup"}) {
    EXPECT_TRUE(granted(grants, op, "main")) << op;
    EXPECT_FALSE(granted(grants, op, "translation-popup")) << op;
  }
  for (const char* op :
       {"process:exit", "opener:open_path", "updater:download", "updater:install",
        "global-shortcut:register", "window:hide", "window:close", "window:set_title"}) {
    EXPECT_FALSE(granted(grants, op, "main")) << op;
    EXPECT_FALSE(granted(grants, op, "translation-popup")) << op;
  }
  // Counts map entries by prefix regardless of which windows they are granted to, so adding or
  // removing any menu or tray operation changes these totals.
  EXPECT_EQ(std::count_if(grants.operations.begin(), grants.operations.end(),
                          [](const auto& entry) { return entry.first.starts_with("menu:"); }),
            22);
  EXPECT_EQ(std::count_if(grants.operations.begin(), grants.operations.end(),
                          [](const auto& entry) { return entry.first.starts_with("tray:"); }),
            12);
}

TEST(AppContext, UpdaterConfigurationAndIdentity) {
  const auto config = service_config();
  const auto& updater = config.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/updates/quorvane-desktop/latest.json"));
  // Only the key's length is checked, not its content.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows"), nlohmann::json({{"installMode", "passive"}}));

  // A 32 by 32 RGBA icon takes 4 * 32 * 32 = 4096 bytes, which is the pixel count expected in the
  // context below.
  const std::uint8_t pixels[4 * 32 * 32] = {};
  auto context = build_app_context({}, EmbeddedRgba{32, 32, pixels}, {});
  EXPECT_EQ(context.product_name, "Quorvane");
  EXPECT_EQ(context.version, "1.0.9");
  EXPECT_EQ(context.identifier, "com.quorvane.desktop");
  EXPECT_EQ(context.window_icon.pixels.size(), 4096u);
  EXPECT_EQ(context.opener_scope,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(context.windows.size(), 2u);
  EXPECT_FALSE(context.assets("/index.html").has_value());  // an empty table answers nothing
}

}  // namespace
}  // namespace quorvane
