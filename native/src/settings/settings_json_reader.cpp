// A small strict JSON reader for the settings file. A general parser keeps the last of two equal
// keys without a word; this one sees every member, so a repeated field is refused, and it reports
// where a fault is.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "base/utf8.hpp"
#include "settings/settings_fields.hpp"
#include "settings/settings_json.hpp"

namespace quorvane {
namespace {

namespace sf = settings_fields;

// Deeper values than this are refused even when skipped, so a hostile file cannot exhaust the
// stack.
constexpr int kMaxDepth = 128;
// read_key compares a caught error's message with this text to tell a lone surrogate apart from
// any other fault. read_escape therefore has to throw exactly this string.
constexpr std::string_view kLoneSurrogate = "lone surrogate in a string";

// Thrown through every TextReader method and caught only in deserialize_app_settings. `offset` is
// a byte index into the text, which with_position turns into a line and column.
struct ReadError {
  std::size_t offset;
  std::string message;
};

// `literal` views the reader's text and lives only as long as that text. A fraction or exponent
// clears `integral` even when the value is whole: "1e3" counts as not integral.
struct Number {
  std::string_view literal;
  bool integral = true;
  bool negative = false;
};

// A one-pass reader over a borrowed text. Every method starts at pos_ and leaves it just past what
// it consumed. Every fault is thrown as a ReadError carrying the offset where it was seen. Only
// read_key ever moves pos_ backwards.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // An object fills fields by name. An array fills them by position in the field table. Any other
  // top-level value goes to wrong_type, which always throws. After the value, only white space may
  // follow.
  AppSettings read_document() {
    skip_whitespace();
    AppSettings settings;
    if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
    if (peek() == '{') {
      settings = read_object();
    } else if (peek() == '[') {
      settings = read_array();
    } else {
      wrong_type(sf::kExpectRecord);
    }
    skip_whitespace();
    if (!at_end()) throw ReadError{pos_, "trailing characters after the JSON value"};
    return settings;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // peek() does no bounds check, so every caller checks at_end() first.
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    // Only the four JSON white-space characters count here; a byte-order mark or any other byte
    // stops the scan.
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  void expect(char c, const char* message) {
    if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
    if (peek() != c) throw ReadError{pos_, message};
    ++pos_;
  }

  // Fields not named in the object keep their defaults. `present` is indexed by field position:
  // app_settings_field_index gives position plus one, so one is subtracted. Values of unknown keys
  // are still checked for syntax. For example, with a known key "voice", {"voice":"a","voice":"b"}
  // fails on the second key.
  AppSettings read_object() {
    ++pos_;  // {
    // Value-initialised, so every entry starts false.
    std::array<bool, sf::kFields.size()> present{};
    AppSettings settings = default_settings();  // what stays absent keeps its default
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return settings;
    }
    for (;;) {
      skip_whitespace();
      if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
      if (peek() != '"') throw ReadError{pos_, "expected a member name in double quotes"};
      // Saved before the key is read, so a duplicate is reported at the key's opening quote rather
      // than after its value.
      const std::size_t key_offset = pos_;
      // A key that is no text (a lone surrogate) names no field: ignored like any other.
      const std::optional<std::string> key = read_key();
      skip_whitespace();
      expect(':', "expected `:` after a member name");
      skip_whitespace();
      // Unknown keys, including a key with a lone surrogate, go to the else branch.
      if (const auto index = key ? app_settings_field_index(*key) : std::nullopt) {
        // Only known keys are named in a message: they are field names, never user data.
        if (present[*index - 1]) throw ReadError{key_offset, "duplicate field `" + *key + "`"};
        present[*index - 1] = true;
        read_field(settings, *index - 1);
      } else {
        // Depth 2 because this value sits inside the top-level object, which is depth 1.
        // skip_value then refuses any container deeper than kMaxDepth counted from the top.
        skip_value(2);
      }
      skip_whitespace();
      if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}', "expected `,` or `}` after a member");
      return settings;
    }
  }

  // Element i fills field i of the table, and fields past the last element keep their defaults.
  // The count check runs before the surplus element is read. With N fields, an array of N+1
  // elements fails at the start of the last element.
  AppSettings read_array() {
    ++pos_;  // [
    AppSettings settings = default_settings();
    skip_whitespace();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return settings;
    }
    for (std::size_t index = 0;; ++index) {
      skip_whitespace();
      if (index == sf::kFields.size()) throw ReadError{pos_, std::string(sf::kTooManyElements)};
      read_field(settings, index);
      skip_whitespace();
      if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect(']', "expected `,` or `]` after an element");
      return settings;
    }
  }

  // The table entry holds a pointer to member. std::visit picks the branch by that member's type:
  // std::string takes a JSON string, bool takes true or false, and any other type is read as a
  // version. The end-of-text check is needed because every branch calls peek().
  void read_field(AppSettings& settings, std::size_t index) {
    if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
    std::visit(
        [&](auto member) {
          auto& target = settings.*member;
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (peek() != '"') wrong_type(sf::kExpectText);
            target = read_string();
          } else if constexpr (std::is_same_v<T, bool>) {
            // Only the four or five letters are matched. A following character is left for the
            // caller, which then reports it as a missing `,` or closing bracket.
            if (text_.substr(pos_, 4) == "true") {
              pos_ += 4;
              target = true;
            } else if (text_.substr(pos_, 5) == "false") {
              pos_ += 5;
              target = false;
            } else {
              wrong_type(sf::kExpectFlag);
            }
          } else {
            target = read_version();
          }
        },
        sf::kFields[index].member);
  }

  std::uint32_t read_version() {
    const std::size_t start = pos_;
    // A value that cannot start a number gets a type message here, instead of the "invalid number"
    // that read_number would throw.
    if (peek() != '-' && (peek() < '0' || peek() > '9')) wrong_type(sf::kExpectVersion);
    const Number number = read_number();
    // A fraction or exponent is a type fault, reported at the number's start.
    if (!number.integral) {
      throw ReadError{start, sf::invalid_type(sf::number_description(false, number.literal),
                                              sf::kExpectVersion)};
    }
    std::uint64_t value = 0;
    bool too_large = false;
    for (const char c : number.literal) {
      // An integral literal holds only an optional minus sign and digits, so the sign is the only
      // character to skip.
      if (c == '-') continue;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests value*10+digit > UINT32_MAX without overflowing. With value 429496729: digit 5 gives
      // (4294967295-5)/10 = 429496729, which is not exceeded, so 4294967295 is kept; digit 6 gives
      // 429496728, so the value is too large.
      if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10) too_large = true;
      if (!too_large) value = value * 10 + digit;
    }
    // "-0" reads as 0 and is accepted. Any other negative value, like any value above the uint32
    // range, is refused as an invalid value rather than a wrong type.
    if (too_large || (number.negative && value != 0)) {
      throw ReadError{start, sf::invalid_value(sf::number_description(true, number.literal),
                                               sf::kExpectVersion)};
    }
    return static_cast<std::uint32_t>(value);
  }

  // Reports the value at the current position as being of the wrong type.
  [[noreturn]] void wrong_type(std::string_view expected) {
    // The value's start is kept so that the type message points there even after a scalar has been
    // scanned. A malformed scalar, such as "tru" or "-", throws its own syntax error first. An
    // object or array is not scanned at all.
    const std::size_t start = pos_;
    std::string found;
    switch (peek()) {
      case '"':
        skip_string();  // a malformed string is reported as such
        found = "a string";
        break;
      case '{':
        found = "an object";
        break;
      case '[':
        found = "an array";
        break;
      case 't':
      case 'f':
        // read_literal throws "invalid literal" for text such as "fals".
        found = read_literal() ? "boolean `true`" : "boolean `false`";
        break;
      case 'n':
        read_literal();
        found = "null";
        break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          const Number number = read_number();
          found = sf::number_description(number.integral, number.literal);
        } else {
          // No JSON value starts with this character, so a syntax error is reported instead of a
          // type error.
          throw ReadError{pos_, "expected a JSON value"};
        }
    }
    throw ReadError{start, sf::invalid_type(found, expected)};
  }

  // Reads true, false or null; gives whether it was true.
  bool read_literal() {
    // The three literals begin with different letters, so their order here does not matter.
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(pos_, literal.size()) == literal) {
        pos_ += literal.size();
        return literal == "true";
      }
    }
    throw ReadError{pos_, "invalid literal"};
  }

  // Follows the JSON number grammar: an optional minus, then either a single 0 or a run of digits,
  // then an optional fraction and an optional exponent, each needing at least one digit. A leading
  // zero ends the integer part: for "012" only "0" is read, and the caller meets "12". For
  // "-1.5e+3", negative is true, integral is false, and the literal is the whole text.
  Number read_number() {
    const std::size_t start = pos_;
    Number number;
    const auto digit = [this] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    const auto digits = [&] {
      if (!digit()) throw ReadError{pos_, "invalid number"};
      while (digit()) ++pos_;
    };
    // Callers have already checked that a character is present.
    if (peek() == '-') {
      number.negative = true;
      ++pos_;
    }
    if (!at_end() && peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (!at_end() && peek() == '.') {
      number.integral = false;
      ++pos_;
      digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      number.integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      digits();
    }
    number.literal = text_.substr(start, pos_ - start);
    return number;
  }

  // Checks the syntax of a value whose content is not used. Containers recurse with depth + 1, and
  // the limit is tested only when a container opens, so recursion stops by kMaxDepth. Keys of
  // skipped objects are only scanned, so repeats among them are not detected.
  void skip_value(int depth) {
    if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
    const char c = peek();
    if (c == '{' || c == '[') {
      // The message spells out the limit, so it has to be kept in step with kMaxDepth.
      if (depth > kMaxDepth) throw ReadError{pos_, "the JSON nests more than 128 levels deep"};
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_whitespace();
      if (!at_end() && peek() == close) {
        ++pos_;
        return;
      }
      for (;;) {
        skip_whitespace();
        if (c == '{') {
          if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
          if (peek() != '"') throw ReadError{pos_, "expected a member name in double quotes"};
          skip_string();
          skip_whitespace();
          expect(':', "expected `:` after a member name");
          skip_whitespace();
        }
        skip_value(depth + 1);
        skip_whitespace();
        if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect(close, c == '{' ? "expected `,` or `}` after a member"
                               : "expected `,` or `]` after an element");
        return;
      }
    }
    if (c == '"') {
      skip_string();
    } else if (c == 't' || c == 'f' || c == 'n') {
      read_literal();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      read_number();
    } else {
      throw ReadError{pos_, "expected a JSON value"};
    }
  }

  // Reads exactly four hex digits in either case, most significant first: "00e9" gives 0xE9. pos_
  // moves with each digit, so a bad digit is reported at its own offset.
  unsigned read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (at_end()) throw ReadError{pos_, "unexpected end of the text"};
      const char c = peek();
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        throw ReadError{pos_, "invalid escape in a string"};
      }
    }
    return value;
  }

  // Encodes one code point as one to four UTF-8 bytes. For example, 0xE9 becomes 0xC0|(0xE9>>6) =
  // 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. read_escape never passes a surrogate, and the largest
  // value a surrogate pair can yield is 0x10FFFF.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  // Length of the UTF-8 sequence that a lead byte announces (0 for a byte that leads none).
  static std::size_t sequence_length(unsigned char lead) {
    // Continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up give 0, which callers report as
    // invalid UTF-8. Callers also run base::is_valid_utf8 on the sequence, which decides the rest.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
  }

  // A member name; nothing when it holds a lone surrogate, which no field name does.
  std::optional<std::string> read_key() {
    // Only the lone-surrogate fault is caught. Every other fault is rethrown at its own offset.
    // After that fault, the reader rewinds to the opening quote and rescans the whole key with
    // skip_string. A fault that lies after the surrogate is therefore still reported, and the key
    // then counts as unknown.
    const std::size_t start = pos_;
    try {
      return read_string();
    } catch (const ReadError& error) {
      if (error.message != kLoneSurrogate) throw;
    }
    pos_ = start;
    skip_string();
    return std::nullopt;
  }

  // Passes over a string that is not read: its syntax is checked, but what its escapes stand
  // for (a lone surrogate, say) does not matter.
  void skip_string() {
    ++pos_;  // opening quote
    for (;;) {
      if (at_end()) throw ReadError{pos_, "unexpected end of the text inside a string"};
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return;
      }
      // Raw bytes below 0x20 must be escaped in JSON. 0x7F passes as plain ASCII.
      if (c < 0x20) throw ReadError{pos_, "control character in a string"};
      if (c == '\\') {
        const std::size_t start = pos_;
        ++pos_;
        if (at_end()) throw ReadError{pos_, "unexpected end of the text inside a string"};
        const char e = peek();
        ++pos_;
        if (e == 'u') {
          read_hex4();
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          throw ReadError{start, "invalid escape in a string"};
        }
        continue;
      }
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = sequence_length(c);
      const std::string_view sequence = text_.substr(pos_, length);
      if (length == 0 || sequence.size() != length || !base::is_valid_utf8(sequence)) {
        throw ReadError{pos_, "invalid UTF-8 in a string"};
      }
      pos_ += length;
    }
  }

  // Plain ASCII and checked multi-byte sequences are copied byte for byte, and escapes are decoded
  // by read_escape. The result is therefore always valid UTF-8, and pos_ ends just past the
  // closing quote.
  std::string read_string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (at_end()) throw ReadError{pos_, "unexpected end of the text inside a string"};
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) throw ReadError{pos_, "control character in a string"};
      if (c == '\\') {
        read_escape(out);
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      const std::size_t length = sequence_length(c);
      const std::string_view sequence = text_.substr(pos_, length);
      if (length == 0 || sequence.size() != length || !base::is_valid_utf8(sequence)) {
        throw ReadError{pos_, "invalid UTF-8 in a string"};
      }
      out.append(sequence);
      pos_ += length;
    }
  }

  void read_escape(std::string& out) {
    // Every escape fault is reported at the backslash, not at the character that is wrong.
    const std::size_t start = pos_;
    ++pos_;  // backslash
    if (at_end()) throw ReadError{pos_, "unexpected end of the text inside a string"};
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
        out.push_back('"');
        return;
      case '\\':
        out.push_back('\\');
        return;
      case '/':
        out.push_back('/');
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        break;
      default:
        throw ReadError{start, "invalid escape in a string"};
    }
    const unsigned unit = read_hex4();
    // A low surrogate with no high one before it cannot be decoded.
    if (unit >= 0xDC00 && unit <= 0xDFFF) throw ReadError{start, std::string(kLoneSurrogate)};
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, static_cast<char32_t>(unit));
      return;
    }
    // A high surrogate must be followed at once by an escaped low one.
    if (text_.substr(pos_, 2) != "\\u") throw ReadError{start, std::string(kLoneSurrogate)};
    pos_ += 2;
    const unsigned low = read_hex4();
    // The second escape's four digits are consumed before it is found not to be a low surrogate;
    // the error still points at the first backslash.
    if (low < 0xDC00 || low > 0xDFFF) throw ReadError{start, std::string(kLoneSurrogate)};
    append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
  }

  // A view only: the caller's text has to outlive the reader and every Number it returns.
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string with_position(std::string_view text, const ReadError& error) {
  const std::size_t offset = std::min(error.offset, text.size());
  const std::string_view before = text.substr(0, offset);
  std::size_t line = 1;
  for (const char c : before) line += c == '\n' ? 1 : 0;
  const std::size_t line_start = before.rfind('\n');
  const std::string_view current =
      line_start == std::string_view::npos ? before : before.substr(line_start + 1);
  return error.message + " at line " + std::to_string(line) + " column " +
         std::to_string(base::count_scalar_values(current) + 1);
}

}  // namespace

// The result is one-based: the table's first field gives 1, and an unknown key gives nullopt.
// Callers subtract one before indexing. The search is a linear scan with exact byte comparison.
std::optional<std::size_t> app_settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < sf::kFields.size(); ++i) {
    if (sf::kFields[i].key == key) return i + 1;
  }
  return std::nullopt;
}

base::Result<AppSettings> deserialize_app_settings(std::string_view text) {
  try {
    // Each call builds a new reader. Only ReadError is turned into a failure; any other exception
    // passes through to the caller.
    return TextReader(text).read_document();
  } catch (const ReadError& error) {
    return base::fail(with_position(text, error));
  }
}

}  // namespace quorvane
