#pragma once
// The X server's current time, kept apart because Xlib's macros (Status, None, ...) clash with
// our names.

#include <gtk/gtk.h>

namespace desktop::gtk {

// The server time for a realized X11 window, GDK_CURRENT_TIME otherwise.
guint32 server_time(GtkWidget* toplevel);

}  // namespace desktop::gtk
