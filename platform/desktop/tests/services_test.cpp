// The path service and PNG decoding.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "desktop/app.hpp"
#include "desktop/headless.hpp"

namespace desktop {
namespace {

// Sets one environment variable, or unsets it when value is nullptr, and restores its earlier
// value or absence on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv or unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Keeps the caller's pointer rather than a copy, so the name must outlive the object; string
  // literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// Builds an app on the headless backend with only the identifier set; a failed build is reported
// through EXPECT_TRUE.
App headless_app(std::string identifier) {
  AppContext context;
  context.identifier = std::move(identifier);
  auto built = AppBuilder(std::make_unique<HeadlessBackend>()).build(std::move(context));
  EXPECT_TRUE(built.ok());
  return *built;
}

TEST(Paths, FollowTheXdgRulesWithTheHomeFolderAsFallback) {
  struct Case {
    const char* config_home;
    const char* data_home;
    std::string config_dir, config_base, data_base;
  };
  // The third case also shows that an empty XDG_DATA_HOME falls back exactly as an unset one does.
  const Case cases[] = {
      {"/x/config", "/x/data", "/x/config/com.example.app", "/x/config", "/x/data"},
      {nullptr, nullptr, "/home/u/.config/com.example.app", "/home/u/.config",
       "/home/u/.local/share"},
      // Relative values are ignored, as the rules ask.
      {"rel/config", "", "/home/u/.config/com.example.app", "/home/u/.config",
       "/home/u/.local/share"},
  };
  ScopedEnv home("HOME", "/home/u");
  // The app is built once, before the loop, so the test expects the directory methods to read the
  // variables at each call rather than at build time.
  App app = headless_app("com.example.app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_dir);
    // These ScopedEnvs are destroyed at the end of each iteration, restoring the variables before
    // the next case sets them.
    ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(app.app_config_dir().value(), c.config_dir);
    EXPECT_EQ(app.config_base_dir().value(), c.config_base);
    EXPECT_EQ(app.data_base_dir().value(), c.data_base);
  }
}

TEST(Paths, AnIdentifierThatIsNoFolderNameIsRefused) {
  ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
  // The empty text, ".." and a name containing a slash are each refused by app_config_dir.
  for (const char* identifier : {"", "..", "a/b"}) {
    EXPECT_FALSE(headless_app(identifier).app_config_dir().ok()) << identifier;
  }
}

// The first call, with a null buffer, only asks libpng for the encoded size. The second writes
// into a buffer of that size, and resize trims to the bytes actually written. A row stride of 0
// means rows are packed at width times four bytes.
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

TEST(DecodePng, GivesRowsFromTheTopWithFourBytesAPixel) {
  // 2 x 2: red, green / blue, half-transparent white.
  const std::vector<std::uint8_t> pixels = {255, 0, 0,   255, 0,   255, 0,   255,
                                            0,   0, 255, 255, 255, 255, 255, 128};
  auto decoded = decode_png(encode_png(2, 2, pixels));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->width, 2);
  EXPECT_EQ(decoded->height, 2);
  // Byte-for-byte equality, alpha 128 included, shows the top row comes first and the colour
  // values are not scaled by alpha.
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST(DecodePng, RefusesWhatIsNoPng) {
  auto png = encode_png(1, 1, {1, 2, 3, 4});
  // Empty input, text without the PNG signature, and the first half of a real image each fail.
  const std::vector<std::vector<std::uint8_t>> broken = {
      {},
      {'n', 'o', 't', ' ', 'p', 'n', 'g'},
      std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
  };
  for (const auto& bytes : broken) {
    auto decoded = decode_png(bytes);
    ASSERT_FALSE(decoded.ok());
    // Only the prefix is fixed; the rest carries the decoder's own reason.
    EXPECT_TRUE(decoded.error().starts_with("Could not decode the PNG image: ")) << decoded.error();
  }
}

}  // namespace
}  // namespace desktop
