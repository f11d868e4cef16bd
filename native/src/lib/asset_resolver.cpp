/*
 * Resolves a request path to an embedded asset. The path is percent-decoded and normalised, then
 * up to four table keys are tried in order. The first entry whose Brotli data decompresses
 * completely becomes the body, and its media type is sniffed from the bytes before falling back to
 * the ending. HTML answers also carry the policy header.
 */
#include "lib/asset_resolver.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view key) {
  // lower_bound needs the table sorted ascending by key under string_view ordering; in an unsorted
  // table, entries that exist can be missed.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The prefixes are written in upper case, so only the text is upper-cased: "<!doctype html"
    // matches "<!DOCTYPE HTML".
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool looks_like_png(std::string_view content) {
  return content.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

// An ID3 tag or the sync word of an MPEG audio frame with a valid layer.
bool looks_like_mp3(std::string_view content) {
  if (content.starts_with("ID3")) return true;
  if (content.size() < 2) return false;
  auto b0 = static_cast<unsigned char>(content[0]);
  auto b1 = static_cast<unsigned char>(content[1]);
  // 0xFF and the top three bits of the second byte form the 11-bit frame sync, and bits 1–2 hold
  // the layer, where 00 is reserved. Example: FF FB passes (layer bits 01), FF E0 fails.
  return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x06) != 0;
}

bool looks_like_html(std::string_view content) {
  std::size_t start = content.find_first_not_of(" \t\r\n\f");
  if (start == std::string_view::npos) return false;
  std::string_view rest = content.substr(start);
  static constexpr std::array<std::string_view, 5> kOpenings = {"<!DOCTYPE HTML", "<HTML", "<HEAD",
                                                                "<BODY", "<!--"};
  for (std::string_view opening : kOpenings) {
    if (!starts_with_ignoring_case(rest, opening)) continue;
    // A comment opening counts whatever follows it. A tag opening needs a space, tab, newline or
    // '>' after it, so "<html>" matches but "<htmlx" does not, and text that ends right at the
    // opening is not HTML.
    if (opening == "<!--") return true;
    if (rest.size() == opening.size()) return false;
    char next = rest[opening.size()];
    if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r') return true;
  }
  return false;
}

std::string media_type_by_ending(std::string_view path) {
  struct Ending {
    std::string_view ending, type;
  };
  // Suffix matching is case-sensitive: "logo.PNG" gets application/octet-stream unless its content
  // shows a PNG.
  static constexpr std::array<Ending, 12> kEndings = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".mp3", "audio/mpeg"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  for (const Ending& e : kEndings) {
    if (ends_with(path, e.ending)) return std::string(e.type);
  }
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string output;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  // Output drains through a 16 KiB buffer. Each pass appends what the decoder wrote, and
  // NEEDS_MORE_OUTPUT loops with the buffer emptied. NEEDS_MORE_INPUT fails because all the input
  // was supplied at once.
  std::array<std::uint8_t, 16384> buffer;
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one complete stream.
      if (available_in != 0) return std::nullopt;
      return output;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the data ended before the stream did
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size ensures both hex digits exist; a trailing "%4" or a "%zz" is copied literally.
    // Example: "a%2Fb" becomes "a/b".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return base::sanitize_utf8(out);
}

std::string media_type_for(std::string_view content, std::string_view path) {
  // Content wins over the ending, checked as PNG, then HTML, then MP3.
  if (looks_like_png(content)) return "image/png";
  if (looks_like_html(content)) return "text/html";
  if (looks_like_mp3(content)) return "audio/mpeg";
  return media_type_by_ending(path);
}

std::optional<desktop::AssetAnswer> resolve_asset(AssetTable table, std::string_view request_path,
                                                  std::string_view content_security_policy) {
  std::string_view trimmed = request_path;
  // Only one trailing slash is removed: "docs/" tries "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html".
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  // Both "" and "/" end up empty here and map to index.html. A single leading slash is dropped
  // because each key gets its own "/" below.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The last candidate sends every unknown path to index.html, so nothing is returned only when
  // every candidate is missing or fails to decompress.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  for (const std::string& candidate : candidates) {
    const std::string key = "/" + candidate;
    const EmbeddedAsset* asset = find_asset(table, key);
    if (asset == nullptr) continue;
    std::optional<std::string> body = brotli_decompress(asset->data);
    if (!body) continue;
    desktop::AssetAnswer answer;
    // The type uses the requested path rather than the matched key, so "about" served from
    // "/about.html" is typed by the HTML sniff.
    answer.mime_type = media_type_for(*body, path);
    answer.body = std::move(*body);
    // Decided by the matched key, so the index.html fallback carries the policy too.
    if (ends_with(key, ".html")) {
      answer.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
    }
    return answer;
  }
  return std::nullopt;
}

}  // namespace quorvane
