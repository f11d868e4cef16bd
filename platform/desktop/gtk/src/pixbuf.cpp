/*
 * Copies tightly packed 8-bit RGBA pixels into a GdkPixbuf, refusing empty sizes or short buffers.
 */
#include "pixbuf.hpp"

#include <cstddef>

namespace desktop::gtk {

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  // Computed in size_t rather than int; a 2 × 3 image needs 24 bytes, and any bytes beyond that
  // are ignored.
  const auto needed =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  if (image.pixels.size() < needed) return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), needed);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace desktop::gtk
