#pragma once
// A headless application with the program's windows, states and hooks, a fake shortcut service
// and the settings under a temporary XDG_CONFIG_HOME.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/headless.hpp"
#include "desktop/shortcut_service.hpp"
#include "lib/app_context.hpp"
#include "lib/app_shell.hpp"
#include "lib/commands.hpp"
#include "lib/setup_app.hpp"
#include "settings/settings_state.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

// Registers into a set; shortcuts listed in `taken` are refused as if another client held them.
class FakeShortcutService : public desktop::GlobalShortcutService {
 public:
  base::Status register_all(const std::vector<desktop::Shortcut>& shortcuts) override {
    for (const auto& shortcut : shortcuts) {
      ++registrations;
      if (taken.count(shortcut.to_string()) || registered.count(shortcut.to_string())) {
        return base::fail(shortcut.to_string() + " is already taken");
      }
      registered.insert(shortcut.to_string());
    }
    return {};
  }
  base::Status unregister_all(const std::vector<desktop::Shortcut>& shortcuts) override {
    for (const auto& shortcut : shortcuts) {
      ++unregistrations;
      if (!registered.erase(shortcut.to_string())) {
        return base::fail(shortcut.to_string() + " is not registered");
      }
    }
    return {};
  }
  bool is_registered(const desktop::Shortcut& shortcut) const override {
    return registered.count(shortcut.to_string()) > 0;
  }

  std::set<std::string> registered;
  std::set<std::string> taken;
  int registrations = 0;
  int unregistrations = 0;
};

// The tray icon the program embeds is generated at build time; tests use the committed file.
inline std::vector<std::uint8_t> tray_icon_png() {
  std::ifstream in(QUORVANE_TRAY_ICON, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HeadlessApp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvane-lib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Start-up cleans the temporary folder of update leftovers: a private one.
    setenv("TMPDIR", home.c_str(), 1);
    icon = tray_icon_png();
  }
  void TearDown() override {
    app.reset();
    unsetenv("TMPDIR");
    fs::remove_all(home);
  }

  fs::path config_dir() const { return home / "config" / "com.quorvane.desktop"; }
  fs::path settings_file() const { return config_dir() / "settings.json"; }
  std::string read_settings_file() const {
    std::ifstream in(settings_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_settings_file(const std::string& text) const {
    fs::create_directories(config_dir());
    std::ofstream(settings_file(), std::ios::binary) << text;
  }

  // Builds the application as run() does, on the headless backend; `start` runs the loop's
  // first iteration (windows, then setup_app unless `with_setup` is false).
  void build(bool start = true, bool with_setup = true) {
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    headless = backend.get();
    desktop::AppBuilder builder(std::move(backend));
    builder.plugin(shortcuts);
    builder.manage(std::make_shared<SettingsState>());
    builder.on_window_event(on_main_window_event);
    if (with_setup) {
      builder.setup([this](desktop::App& handle) { return setup_app(handle, icon); });
    }
    builder.invoke_handler(invoke_handler);
    const std::uint8_t pixels[4 * 32 * 32] = {};
    auto built = builder.build(build_app_context({}, EmbeddedRgba{32, 32, pixels}, {}));
    ASSERT_TRUE(built.ok()) << built.error();
    app.emplace(*built);
    if (start) headless->start_loop();
  }

  std::optional<desktop::PageReply> invoke(std::string command,
                                           desktop::Json args = desktop::Json::object(),
                                           std::string_view window = "main") {
    return headless->invoke(window, std::move(command), std::move(args));
  }

  fs::path home;
  std::vector<std::uint8_t> icon;
  std::shared_ptr<FakeShortcutService> shortcuts = std::make_shared<FakeShortcutService>();
  desktop::HeadlessBackend* headless = nullptr;
  std::optional<desktop::App> app;
};

}  // namespace quorvane::testing
