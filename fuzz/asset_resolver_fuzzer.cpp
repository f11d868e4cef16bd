// The asset resolver with a request path from the web view, over a small table of real Brotli
// streams and one broken entry; and the decoders it stands on, with raw bytes.

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/asset_resolver.hpp"

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::vector<std::uint8_t> index = compress("<!doctype html><title>x</title>");
  std::vector<std::uint8_t> script = compress("console.log(1)");
  std::vector<std::uint8_t> sub = compress("<!doctype html>");
  std::vector<std::uint8_t> broken = {0x1b, 0xff, 0x00, 0x12};
  std::vector<quorvane::EmbeddedAsset> entries = {{"/assets/app.js", script},
                                                  {"/broken.png", broken},
                                                  {"/docs/index.html", sub},
                                                  {"/index.html", index}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quorvane::resolve_asset(table.entries, text, "default-src 'self'");
  (void)quorvane::percent_decode(text);
  (void)quorvane::media_type_for(text, text);
  (void)quorvane::brotli_decompress({data, size});
  return 0;
}
