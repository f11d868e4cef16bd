/*
 * Assembles the fixed application context: two window definitions, the content security policy,
 * per-window operation grants, the opener scope and the updater configuration. build_app_context
 * captures the asset table with a policy header computed once, so every asset request is resolved
 * by resolve_asset with that same header. Grants are keyed "group:operation" and list the window
 * labels allowed to call each one; only the event operations reach the popup.
 */
#include "lib/app_context.hpp"

#include <initializer_list>

#include "lib/asset_resolver.hpp"

namespace quorvane {
namespace {

// kMain has the same text as the shell's kMainWindowLabel, which decides which window hides on
// close, so the two must change together.
constexpr std::string_view kMain = "main";
constexpr std::string_view kPopup = "translation-popup";

// Operations of the framework and its services by group, as "<group>:<operation>".
void grant(desktop::Grants& grants, std::string_view group,
           std::initializer_list<std::string_view> operations,
           std::initializer_list<std::string_view> windows) {
  // operator[] creates an operation's label list on first use and appends to it afterwards, so
  // granting the same operation twice repeats labels instead of replacing them. Example: group
  // "event" and operation "emit" give the key "event:emit" with ["main", "translation-popup"].
  for (std::string_view operation : operations) {
    auto& labels = grants.operations[std::string(group) + ":" + std::string(operation)];
    for (std::string_view window : windows) labels.emplace_back(window);
  }
}

}  // namespace

std::vector<desktop::WindowDefinition> window_definitions() {
  // Starts visible, centred and focused, and can be resized down to 440 by 560. It has no taskbar
  // entry, so the tray handlers are the way to bring it back.
  desktop::WindowDefinition main;
  main.label = kMain;
  main.title = "Quorvane";
  main.url = "index.html";
  main.width = 520;
  main.height = 610;
  main.min_width = 440;
  main.min_height = 560;
  main.center = true;
  main.resizable = true;
  main.focus = true;
  main.focusable = true;
  main.visible = true;
  main.decorations = true;
  main.shadow = true;
  main.always_on_top = false;
  main.visible_on_all_workspaces = false;
  main.skip_taskbar = true;

  // A small borderless overlay at (5, 10) that starts hidden and stays on top and on every
  // workspace. It is never focusable, so showing it does not take keyboard focus from the window
  // in front.
  desktop::WindowDefinition popup;
  popup.label = kPopup;
  popup.title = "Quorvane Translation";
  // The query selects the popup view of the shared page; the asset lookup never sees it because
  // the web view reports paths without the query.
  popup.url = "index.html?view=popup";
  popup.width = 240;
  popup.height = 70;
  popup.x = 5;
  popup.y = 10;
  popup.center = false;
  popup.resizable = false;
  popup.focus = false;
  popup.focusable = false;
  popup.visible = false;
  popup.decorations = false;
  popup.shadow = false;
  popup.always_on_top = true;
  popup.visible_on_all_workspaces = true;
  popup.skip_taskbar = true;
  popup.background_color = desktop::Rgba{47, 47, 47, 255};
  return {main, popup};
}

std::map<std::string, std::string> content_security_policy_directives() {
  const std::string site(kMakerSite);
  const std::string storage(kPreviewStorage);
  return {
      // 'self' here and blob: in media-src: WebKitGTK plays no media from a custom scheme, so
      // the page fetches an embedded preview and plays it from a Blob URL.
      {"connect-src", "ipc: http://ipc.localhost " + site + " 'self'"},
      {"default-src", "'self' customprotocol: asset:"},
      {"font-src", "'self' https://fonts.gstatic.com"},
      {"img-src", "'self' asset: http://asset.localhost blob: data:"},
      {"media-src", "'self' " + storage + " blob:"},
      {"style-src", "'self' https://fonts.googleapis.com"},
  };
}

std::string content_security_policy_header(std::span<const std::string> framework_script_hashes) {
  auto directives = content_security_policy_directives();
  // 'self' always leads the script sources, so with no hashes the directive is just 'self'.
  std::string scripts = "'self'";
  for (const std::string& hash : framework_script_hashes) scripts += " " + hash;
  // Stored in the ordered map, script-src lands between media-src and style-src in the header.
  directives["script-src"] = scripts;
  std::string header;
  // Directives are joined with "; " and no trailing separator.
  for (const auto& [name, sources] : directives) {
    if (!header.empty()) header += "; ";
    header += name + " " + sources;
  }
  return header;
}

desktop::Grants window_grants() {
  desktop::Grants grants;
  grant(grants, "event", {"emit", "emit_to", "listen", "unlisten"}, {kMain, kPopup});
  grant(grants, "app",
        {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
         "remove_listener", "supports_multiple_windows"},
        {kMain});
  grant(grants, "image", {"new", "from_bytes", "from_path", "rgba", "size"}, {kMain});
  grant(grants, "menu",
        {"new",
         "create_default",
         "append",
         "prepend",
         "insert",
         "remove",
         "remove_at",
         "get",
         "items",
         "popup",
         "text",
         "set_text",
         "set_icon",
         "set_accelerator",
         "is_checked",
         "set_checked",
         "is_enabled",
         "set_enabled",
         "set_as_app_menu",
         "set_as_window_menu",
         "set_as_windows_menu",
         "set_as_help_menu"},
        {kMain});
  grant(grants, "path",
        {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
         "is_absolute"},
        {kMain});
  grant(grants, "resources", {"close"}, {kMain});
  grant(grants, "tray",
        {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
        {kMain});
  grant(grants, "webview",
        {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
        {kMain});
  grant(grants, "window",
        {"get_all_windows",
         "title",
         "theme",
         "scale_factor",
         "inner_position",
         "outer_position",
         "inner_size",
         "outer_size",
         "current_monitor",
         "primary_monitor",
         "monitor_from_point",
         "available_monitors",
         "cursor_position",
         "is_fullscreen",
         "is_minimized",
         "is_maximized",
         "is_focused",
         "is_decorated",
         "is_resizable",
         "is_maximizable",
         "is_minimizable",
         "is_closable",
         "is_visible",
         "is_enabled",
         "is_always_on_top",
         "is_always_on_bottom",
         "is_visible_on_all_workspaces",
         "internal_toggle_maximize"},
        {kMain});
  grant(grants, "opener", {"open_url", "reveal_item_in_dir"}, {kMain});
  grant(grants, "process", {"restart"}, {kMain});
  grant(grants, "updater", {"check", "download_and_install"}, {kMain});
  return grants;
}

// Only mail, phone and plain web links match these patterns; a scheme such as file: matches none
// of them.
std::vector<std::string> opener_scope() { return {"mailto:*", "tel:*", "http://*", "https://*"}; }

nlohmann::json service_config() {
  return {{"updater",
           {{"endpoints", nlohmann::json::array({std::string(kUpdateEndpoint)})},
            {"pubkey", std::string(kUpdaterPublicKey)},
            {"windows", {{"installMode", "passive"}}}}}};
}

desktop::AppContext build_app_context(AssetTable assets, const EmbeddedRgba& window_icon,
                                      std::span<const std::string> framework_script_hashes) {
  desktop::AppContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = kIdentifier;
  context.scheme = kScheme;
  context.windows = window_definitions();
  // The lambda holds its own table copy and the finished header string. The policy is therefore
  // built once rather than per request, and it no longer depends on the caller's hash span.
  context.assets = [assets, policy = content_security_policy_header(framework_script_hashes)](
                       std::string_view path) { return resolve_asset(assets, path, policy); };
  context.grants = window_grants();
  context.opener_scope = opener_scope();
  context.window_icon.width = window_icon.width;
  context.window_icon.height = window_icon.height;
  // The pixels are copied into the context, so the embedded icon data is not referenced
  // afterwards.
  context.window_icon.pixels.assign(window_icon.pixels.begin(), window_icon.pixels.end());
  context.service_config = service_config();
  return context;
}

}  // namespace quorvane
