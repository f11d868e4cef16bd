/*
 * Tests the lookup that answers page requests from a sorted table of Brotli-compressed embedded
 * files. A request path is percent-decoded and its slashes tolerated, looked up exactly, then
 * tried with .html appended and as a directory index, and finally answered with /index.html. The
 * answer carries the decompressed body and a media type sniffed from the content before the file
 * ending, and only page answers get the Content-Security-Policy header. An entry that fails to
 * decompress counts as absent, so it falls back like a missing path.
 */
#include "lib/asset_resolver.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // size is both input and output for the encoder: it starts as the worst-case bound plus slack
  // and on success holds the real compressed length, which the resize keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

const std::string kPage = "<!doctype html>\n<html lang=\"en\"><head></head><body></body></html>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string kMp3 = std::string("\xFF\xF3\x84\xC4", 4) + "frames";
const std::string kScript = "console.log(1);";
const std::string kStyle = "body{color:red}";
const std::string kPolicy = "default-src 'self'";

// A small table shaped like the real one, sorted by key.
class Resolver : public ::testing::Test {
 protected:
  // data_ holds every compressed buffer and the table is built from it by index. The last buffer
  // has no table entry, so /settings finds nothing and falls back to the page.
  Resolver()
      : data_{compress(kScript), compress(kStyle), compress(kPage),
              compress(kPng),    compress(kMp3),   compress("settings page")} {
    table_ = {
        {"/assets/index-a.js", data_[0]}, {"/assets/index-b.css", data_[1]},
        {"/index.html", data_[2]},        {"/logo.png", data_[3]},
        {"/sounds/cedar.mp3", data_[4]},
    };
  }
  std::optional<desktop::AssetAnswer> get(std::string_view path) {
    return resolve_asset(table_, path, kPolicy);
  }
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<EmbeddedAsset> table_;
};

std::string csp_of(const desktop::AssetAnswer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Security-Policy") return value;
  }
  return "";
}

TEST_F(Resolver, PathsResolveToTheirEntryOrFallBackToThePage) {
  struct Case {
    std::string_view path;
    std::string body;
    std::string mime;
    bool policy;
  };
  // Empty and slash-less paths, trailing slashes and encoded dots or slashes all reach the same
  // entry; an unknown asset gets the page rather than an error.
  const Case cases[] = {
      {"/", kPage, "text/html", true},
      {"", kPage, "text/html", true},
      {"/index.html", kPage, "text/html", true},
      {"/index.html/", kPage, "text/html", true},
      {"index.html", kPage, "text/html", true},
      {"/settings", kPage, "text/html", true},
      {"/assets/missing.js", kPage, "text/html", true},
      {"/logo.png", kPng, "image/png", false},
      {"/sounds/cedar.mp3", kMp3, "audio/mpeg", false},
      {"/sounds/cedar%2Emp3", kMp3, "audio/mpeg", false},
      {"/sounds%2fcedar.mp3", kMp3, "audio/mpeg", false},
      {"/assets/index-a.js", kScript, "text/javascript", false},
      {"/assets/index-b.css", kStyle, "text/css", false},
      {"/assets/index-b.css/", kStyle, "text/css", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto answer = get(c.path);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->mime_type, c.mime);
    // csp_of yields "" when the header is absent, so non-page answers must carry no policy at all.
    EXPECT_EQ(csp_of(*answer), c.policy ? kPolicy : "");
  }
}

TEST_F(Resolver, HtmlAndDirectoryIndexFallbacksComeBeforeThePage) {
  auto about = compress("<html><body>about</body></html>");
  auto guide = compress("<html><body>guide</body></html>");
  table_.push_back({"/about.html", about});
  table_.push_back({"/guide/index.html", guide});
  // The table is sorted again after appending, since the lookup depends on key order.
  std::sort(table_.begin(), table_.end(),
            [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; });

  // /about is found as /about.html; /guide and /guide/ are both found as /guide/index.html, which
  // as a page also gets the policy.
  EXPECT_EQ(get("/about")->body, "<html><body>about</body></html>");
  EXPECT_EQ(get("/guide")->body, "<html><body>guide</body></html>");
  EXPECT_EQ(get("/guide/")->body, "<html><body>guide</body></html>");
  EXPECT_EQ(csp_of(*get("/guide")), kPolicy);
}

TEST_F(Resolver, AnEntryThatDoesNotDecompressCountsAsMissing) {
  std::vector<std::uint8_t> corrupt = data_[4];
  corrupt.resize(corrupt.size() / 2);  // a stream cut short
  std::vector<std::uint8_t> trailing = data_[3];
  trailing.push_back(0x00);  // bytes after the end of the stream
  std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0xff, 0xff, 0x7f};
  table_[4].data = corrupt;
  table_[3].data = trailing;

  // A broken entry is answered with the page, its HTML type and the policy, as if the path were
  // unknown.
  EXPECT_EQ(get("/sounds/cedar.mp3")->body, kPage);
  EXPECT_EQ(get("/sounds/cedar.mp3")->mime_type, "text/html");
  EXPECT_EQ(csp_of(*get("/sounds/cedar.mp3")), kPolicy);
  EXPECT_EQ(get("/logo.png")->body, kPage);

  table_[2].data = garbage;  // the page itself is broken: nothing is left to answer with
  EXPECT_FALSE(get("/").has_value());
  EXPECT_FALSE(get("/logo.png").has_value());
  // An entry that still decompresses is unaffected by the broken page.
  EXPECT_EQ(get("/assets/index-a.js")->body, kScript);
}

TEST_F(Resolver, NoPageMeansNoAnswer) {
  // Index 2 is /index.html, so there is no longer any fallback.
  table_.erase(table_.begin() + 2);
  EXPECT_FALSE(get("/settings").has_value());
  EXPECT_FALSE(get("/").has_value());
}

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
  // Invalid or truncated escapes stay as written, and a decoded byte that is not valid UTF-8 is
  // replaced.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%e2%80%9c"), "\u201c");
  EXPECT_EQ(percent_decode("%ff"), "\uFFFD");
}

TEST(MediaType, ContentWinsOverTheEnding) {
  EXPECT_EQ(media_type_for(kPng, "x.js"), "image/png");
  // Leading whitespace and upper-case DOCTYPE are still recognised as HTML, despite the .css
  // ending.
  EXPECT_EQ(media_type_for("  <!DOCTYPE html><html></html>", "page.css"), "text/html");
  EXPECT_EQ(media_type_for(std::string("ID3\x04", 4), "voice"), "audio/mpeg");
  EXPECT_EQ(media_type_for("{}", "data.json"), "application/json");
  // Text that only looks like the start of a tag is not sniffed as HTML, and without a known
  // ending it falls back to octet-stream.
  EXPECT_EQ(media_type_for("<htmlish", "file"), "application/octet-stream");
}

}  // namespace
}  // namespace quorvane
