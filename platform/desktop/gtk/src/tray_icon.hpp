#pragma once
// The tray icon on an XEmbed tray (GtkStatusIcon): tooltip, image, menu, button events. Only
// GtkStatusIcon tells a left click from a right one; an AppIndicator cannot.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/result.hpp"
#include "desktop/tray.hpp"
#include "shared.hpp"

namespace desktop::gtk {

class TrayIcon {
 public:
  TrayIcon(Shared& shared, const TrayDefinition& definition);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  struct MenuEntry {
    TrayIcon* tray;
    std::string id;
  };
  void button(GdkEventButton* event, bool pressed);
  static gboolean on_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static void on_item(GtkMenuItem* item, gpointer entry);

  Shared& shared_;
  bool menu_on_left_click_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<MenuEntry>> entries_;
};

}  // namespace desktop::gtk
