// PNG decoding for icons, through libpng's simplified reader.

#include <png.h>

#include <cstring>

#include "desktop/tray.hpp"

namespace desktop {

namespace {

// Icons are small; a larger image is refused before its pixels are allocated.
constexpr png_uint_32 kMaxSide = 8192;

}  // namespace

// The header is read first and the size checked before pixels are allocated, so a 9000-pixel-wide
// image is refused before any pixel buffer exists. Pixels are then decoded as RGBA into a buffer
// sized by PNG_IMAGE_SIZE, and image is freed on each failure path.
base::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    // image.message is read only when libpng actually ran, because empty data never reaches it.
    std::string cause = png.empty() ? "no data" : image.message;
    png_image_free(&image);
    return base::fail("Could not decode the PNG image: " + cause + ".");
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return base::fail("Could not decode the PNG image: its size is not supported.");
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage decoded;
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means the rows are packed back to back.
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    std::string cause = image.message;
    png_image_free(&image);
    return base::fail("Could not decode the PNG image: " + cause + ".");
  }
  return decoded;
}

}  // namespace desktop
