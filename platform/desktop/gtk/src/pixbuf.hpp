#pragma once
// RGBA pixels as a GdkPixbuf, for window icons and the tray.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/context.hpp"

namespace desktop::gtk {

// A new pixbuf owning a copy of the pixels, or nullptr when the image is empty or short.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image);

}  // namespace desktop::gtk
