/*
 * Asks the X server for its time when the toplevel is realized on X11, else GDK_CURRENT_TIME.
 */
#include "x11_time.hpp"

#include <gdk/gdkx.h>

namespace desktop::gtk {

guint32 server_time(GtkWidget* toplevel) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace desktop::gtk
