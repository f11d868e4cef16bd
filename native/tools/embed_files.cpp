// quorvane_embed: turns files into C++ sources at build time.
//   assets <dist-dir> <out.cpp>       every file under dist/, Brotli-compressed, keyed
//   "/relative/path" bytes <function> <file> <out.cpp>  the file's bytes as they are rgba
//   <function> <png> <out.cpp>    the PNG decoded to 8-bit RGBA pixels, rows from the top
// The output is rewritten only when it changes, so an unchanged dist/ recompiles nothing.

#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes brotli_compress(const Bytes& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  Bytes output(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &size, output.data())) {
    throw std::runtime_error("Brotli compression failed");
  }
  output.resize(size);
  return output;
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  Bytes pixels;
};

DecodedPng decode_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  DecodedPng decoded{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
  }
  return decoded;
}

void write_array(std::ostream& out, const std::string& name, const Bytes& bytes) {
  out << "alignas(16) const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

// Escapes a key for a C++ string literal; keys are paths, so this is rarely needed.
std::string cpp_string_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string header_comment(const std::string& what) {
  return "// Generated at build time by quorvane_embed from " + what + ". Do not edit.\n";
}

std::string generate_assets(const fs::path& dist) {
  if (!fs::is_directory(dist)) throw std::runtime_error(dist.string() + " is not a directory");
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), entry.path());
  }
  if (files.empty()) throw std::runtime_error(dist.string() + " holds no files");
  // Byte order of the keys, so that the table can be searched by bisection.
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << header_comment("the built web page") << "#include \"lib/embedded_files.hpp\"\n\n"
      << "namespace quorvane {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].first << "\n";
    write_array(out, "asset_" + std::to_string(i), brotli_compress(read_file(files[i].second)));
  }
  out << "\nconst EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_string_literal(files[i].first) << ", {asset_" << i << ", sizeof asset_"
        << i << "}},\n";
  }
  out << "};\n\n}  // namespace\n\nAssetTable embedded_asset_table() { return kAssets; }\n\n"
      << "}  // namespace quorvane\n";
  return out.str();
}

std::string generate_bytes(const std::string& function, const fs::path& file) {
  std::ostringstream out;
  out << header_comment(file.filename().string()) << "#include \"lib/embedded_files.hpp\"\n\n"
      << "namespace quorvane {\nnamespace {\n\n";
  write_array(out, "kData", read_file(file));
  out << "\n}  // namespace\n\nstd::span<const std::uint8_t> " << function
      << "() { return kData; }\n\n}  // namespace quorvane\n";
  return out.str();
}

std::string generate_rgba(const std::string& function, const fs::path& png) {
  DecodedPng image = decode_png(png);
  std::ostringstream out;
  out << header_comment(png.filename().string()) << "#include \"lib/embedded_files.hpp\"\n\n"
      << "namespace quorvane {\nnamespace {\n\n";
  write_array(out, "kPixels", image.pixels);
  out << "\n}  // namespace\n\nEmbeddedRgba " << function << "() { return {" << image.width << ", "
      << image.height << ", kPixels}; }\n\n}  // namespace quorvane\n";
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  if (fs::exists(path)) {
    Bytes old = read_file(path);
    if (std::string(old.begin(), old.end()) == text) return;
  }
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

int usage() {
  std::cerr << "usage: quorvane_embed assets <dist-dir> <out.cpp>\n"
               "       quorvane_embed bytes <function> <file> <out.cpp>\n"
               "       quorvane_embed rgba <function> <png> <out.cpp>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "assets") {
      write_if_changed(args[2], generate_assets(args[1]));
    } else if (args.size() == 4 && args[0] == "bytes") {
      write_if_changed(args[3], generate_bytes(args[1], args[2]));
    } else if (args.size() == 4 && args[0] == "rgba") {
      write_if_changed(args[3], generate_rgba(args[1], args[2]));
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "quorvane_embed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
