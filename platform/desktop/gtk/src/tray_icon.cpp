/*
 * Shows a GtkStatusIcon with the definition's image, tooltip and menu, and reports its button
 * presses, releases and double clicks to the host as TrayIconEvents. Each menu item's activate
 * signal carries a MenuEntry naming the tray and item id, which on_item uses to reach the host.
 * The menu pops up on a release, after the host has seen it, and the destructor disconnects the
 * icon's handlers before dropping it so no callback reaches a destroyed TrayIcon.
 */
#include "tray_icon.hpp"

#include "pixbuf.hpp"

// GtkStatusIcon is deprecated in GTK 3 but remains the only XEmbed tray icon it offers.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace desktop::gtk {

TrayIcon::TrayIcon(Shared& shared, const TrayDefinition& definition)
    : shared_(shared), menu_on_left_click_(definition.menu_on_left_click) {
  GdkPixbuf* pixbuf = pixbuf_from_rgba(definition.icon);
  // Without a usable image the icon is still created, only blank; the icon keeps its own reference
  // to the pixbuf, so ours is dropped.
  icon_ = pixbuf != nullptr ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  if (pixbuf != nullptr) g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(icon_, definition.tooltip.c_str());
  gtk_status_icon_set_title(icon_, definition.tooltip.c_str());

  menu_ = gtk_menu_new();
  // Sinking the floating menu makes it ours, which the destructor's destroy plus unref balances.
  g_object_ref_sink(menu_);
  for (const auto& item : definition.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    // Each MenuEntry sits behind a unique_ptr so its address stays fixed while the vector grows,
    // since the signal holds that raw pointer.
    entries_.push_back(std::make_unique<MenuEntry>(MenuEntry{this, item.id}));
    g_signal_connect(widget, "activate", G_CALLBACK(&TrayIcon::on_item), entries_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
  }
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&TrayIcon::on_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(&TrayIcon::on_release), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

TrayIcon::~TrayIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void TrayIcon::button(GdkEventButton* event, bool pressed) {
  TrayIconEvent out;
  switch (event->button) {
    case 1:
      out.button = TrayIconEvent::Button::Left;
      break;
    case 2:
      out.button = TrayIconEvent::Button::Middle;
      break;
    case 3:
      out.button = TrayIconEvent::Button::Right;
      break;
    default:
      // Buttons other than 1 to 3 are not reported.
      return;
  }
  // GDK sends a plain press for each click before a GDK_2BUTTON_PRESS, so the host sees both
  // presses and then one DoubleClick; the triple press is dropped.
  if (pressed && event->type == GDK_2BUTTON_PRESS) {
    out.kind = TrayIconEvent::Kind::DoubleClick;
  } else if (pressed && event->type != GDK_BUTTON_PRESS) {
    return;  // the triple press says nothing new
  }
  out.state = pressed ? TrayIconEvent::ButtonState::Down : TrayIconEvent::ButtonState::Up;
  shared_.host->on_tray_icon_event(out);

  // The menu opens when the button goes up, as the icon handler sees the same release.
  const bool opens_menu = out.button == TrayIconEvent::Button::Right ||
                          (out.button == TrayIconEvent::Button::Left && menu_on_left_click_);
  // With no menu items nothing pops up.
  if (!pressed && opens_menu && !entries_.empty()) {
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_,
                   event->button, event->time);
  }
}

gboolean TrayIcon::on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<TrayIcon*>(self)->button(event, true);
  // Returning TRUE stops any further handling of the press.
  return TRUE;
}

gboolean TrayIcon::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<TrayIcon*>(self)->button(event, false);
  return TRUE;
}

void TrayIcon::on_item(GtkMenuItem*, gpointer entry) {
  auto* menu_entry = static_cast<MenuEntry*>(entry);
  menu_entry->tray->shared_.host->on_tray_menu_event(menu_entry->id);
}

}  // namespace desktop::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
