#include "openai/key_forms.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The longest escape: a surrogate pair, "\ud83d\ude00".
constexpr std::size_t kLongestReading = 12;

std::optional<char32_t> hex_at(std::string_view text, std::size_t pos, std::size_t digits) {
  if (pos > text.size() || text.size() - pos < digits) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    const char c = text[i];
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

struct Escape {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The JSON escape at text[pos] (a backslash), if it is one.
std::optional<Escape> json_escape(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return std::nullopt;
  switch (text[pos + 1]) {
    case '"':
      return Escape{'"', 2};
    case '\\':
      return Escape{'\\', 2};
    case '/':
      return Escape{'/', 2};
    case 'b':
      return Escape{0x08, 2};
    case 'f':
      return Escape{0x0C, 2};
    case 'n':
      return Escape{0x0A, 2};
    case 'r':
      return Escape{0x0D, 2};
    case 't':
      return Escape{0x09, 2};
    case 'u':
      break;
    default:
      return std::nullopt;
  }
  const auto unit = hex_at(text, pos + 2, 4);
  if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return std::nullopt;
  if (*unit < 0xD800 || *unit > 0xDBFF) return Escape{*unit, 6};
  // A high surrogate stands for a character only with the low one after it.
  if (pos + 7 < text.size() && text[pos + 6] == '\\' && text[pos + 7] == 'u') {
    const auto low = hex_at(text, pos + 8, 4);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      return Escape{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12};
    }
  }
  return std::nullopt;
}

// One way of reading the text at a place: as it is, as %XX or as a JSON escape.
struct Reading {
  enum class Kind { Literal, Byte, CodePoint };
  Kind kind = Kind::Literal;
  std::size_t length = 0;    // bytes of the text it takes
  std::string_view literal;  // Literal: the text's own bytes
  char32_t value = 0;        // Byte (%XX) or CodePoint (a JSON escape): what it stands for
  bool white_space = false;
};

// Every reading of the text at pos (at least the one as it is), into `out`.
void readings_at(std::string_view text, std::size_t pos, std::vector<Reading>& out) {
  out.clear();
  const auto literal = base::decode_code_point(text, pos);
  out.push_back({Reading::Kind::Literal, literal.length, text.substr(pos, literal.length), 0,
                 literal.ok && base::is_unicode_white_space(literal.value)});
  if (text[pos] == '%') {
    if (const auto byte = hex_at(text, pos + 1, 2)) {
      out.push_back(
          {Reading::Kind::Byte, 3, {}, *byte, *byte < 0x80 && base::is_unicode_white_space(*byte)});
    }
  } else if (text[pos] == '\\') {
    if (const auto escape = json_escape(text, pos)) {
      out.push_back({Reading::Kind::CodePoint,
                     escape->length,
                     {},
                     escape->code_point,
                     base::is_unicode_white_space(escape->code_point)});
    }
  }
}

// How many of the key's bytes from `at` on the reading stands for; 0 when it stands for others.
std::size_t bytes_matched(const Reading& reading, std::string_view key, std::size_t at) {
  if (at >= key.size()) return 0;
  switch (reading.kind) {
    case Reading::Kind::Literal:
      return key.substr(at).starts_with(reading.literal) ? reading.literal.size() : 0;
    case Reading::Kind::Byte:
      return static_cast<unsigned char>(key[at]) == reading.value ? 1 : 0;
    case Reading::Kind::CodePoint: {
      const auto in_key = base::decode_code_point(key, at);
      return in_key.ok && in_key.value == reading.value ? in_key.length : 0;
    }
  }
  return 0;
}

// The key's own white space is passed over like the text's.
std::string without_white_space(std::string_view key) {
  std::string out;
  for (std::size_t pos = 0; pos < key.size();) {
    const auto decoded = base::decode_code_point(key, pos);
    if (!decoded.ok || !base::is_unicode_white_space(decoded.value)) {
      out += key.substr(pos, decoded.length);
    }
    pos += decoded.length;
  }
  return out;
}

std::vector<TextSpan> exact_spans(std::string_view text, std::string_view key) {
  std::vector<TextSpan> spans;
  for (std::size_t at = text.find(key); at != std::string_view::npos;
       at = text.find(key, at + key.size())) {
    spans.push_back({at, at + key.size()});
  }
  return spans;
}

// The text is read once, left to right. Each partial match is the number of the key's bytes
// read so far and where it started; at each place every reading of the next character moves
// it on, and white space between the key's characters is passed over. A place holds at most
// one partial match per key byte (the earliest start wins), so the work is bounded by the
// text's length times the key's; only a key that repeats itself keeps more than a few alive.
class FormMatcher {
 public:
  explicit FormMatcher(std::string key) : key_(std::move(key)) {
    for (auto& place : places_) place.start.assign(key_.size() + 1, kNone);
  }

  std::vector<TextSpan> spans(std::string_view text) {
    std::vector<TextSpan> found;
    std::vector<Reading> readings;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
      Place& here = places_[pos % places_.size()];
      // Most places neither carry a match on nor can start one.
      if (here.alive.empty() && pos < text.size() && text[pos] != key_[0] && text[pos] != '%' &&
          text[pos] != '\\') {
        continue;
      }
      if (pos < text.size()) readings_at(text, pos, readings);
      const auto advance = [&](std::size_t matched, std::size_t start) {
        if (matched == key_.size()) {
          found.push_back({start, pos});
          return;
        }
        if (pos == text.size()) return;
        for (const auto& r : readings) {
          if (r.white_space) {
            if (matched > 0) reach(pos + r.length, matched, start);
          } else if (const std::size_t more = bytes_matched(r, key_, matched); more > 0) {
            reach(pos + r.length, matched + more, start);
          }
        }
      };
      advance(0, pos);
      for (const std::size_t matched : here.alive) {
        advance(matched, here.start[matched]);
        here.start[matched] = kNone;
      }
      here.alive.clear();
    }
    return found;
  }

 private:
  struct Place {
    std::vector<std::size_t> start;  // by bytes matched; kNone when no match is there
    std::vector<std::size_t> alive;  // the byte counts that have one
  };

  void reach(std::size_t pos, std::size_t matched, std::size_t start) {
    Place& place = places_[pos % places_.size()];
    std::size_t& known = place.start[matched];
    if (known == kNone) {
      known = start;
      place.alive.push_back(matched);
    } else {
      known = std::min(known, start);
    }
  }

  std::string key_;
  std::array<Place, kLongestReading + 1> places_;
};

// Overlapping spans become one; spans that only touch stay apart.
std::vector<TextSpan> joined(std::vector<TextSpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
  std::vector<TextSpan> out;
  for (const auto& span : spans) {
    if (!out.empty() && span.begin < out.back().end) {
      out.back().end = std::max(out.back().end, span.end);
    } else {
      out.push_back(span);
    }
  }
  return out;
}

}  // namespace

std::vector<TextSpan> key_spans(std::string_view text, std::string_view key) {
  if (key.empty()) return {};
  std::string bare = without_white_space(key);
  if (base::count_scalar_values(bare) < kShortestKeyFoundInAnyForm) {
    return exact_spans(text, key);
  }
  return joined(FormMatcher(std::move(bare)).spans(text));
}

}  // namespace quorvane
