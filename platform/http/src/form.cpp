/*
 * Builds multipart bodies as an ordered list of parts whose bytes are HeldBytes: a set of views
 * together with a shared owner. Text values, and file data passed as strings, move into a shared
 * string that the part owns. Bytes handed in as HeldBytes are only referenced. add_file checks the
 * content type before storing anything, so a failed call leaves the form unchanged.
 */
#include "http/form.hpp"

#include <memory>
#include <utility>

namespace http {
namespace {

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Space, control characters, DEL and any non-ASCII byte are all rejected.
  if (u <= 0x20 || u >= 0x7F) return false;
  // '/' is a separator, so "audio/wav" is not a token as a whole; is_media_type splits it at the
  // slash first.
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// "type/subtype" followed by optional parameters; nothing that could end the header line.
bool is_media_type(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Checked across the whole text, parameters included, so CR, LF and NUL can never reach the
    // part header. Tab is allowed.
    if ((u < 0x20 && c != '\t') || u >= 0x7F) return false;
  }
  // Beyond the character check, parameters after the first ';' are not validated. "audio/wav;
  // rate=16000" yields the essence "audio/wav". An empty type has no slash and fails, as does
  // "audio/", whose subtype is empty.
  const std::string_view essence = text.substr(0, text.find(';'));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  return is_token(essence.substr(0, slash)) && is_token(essence.substr(slash + 1));
}

// A string of the form's own, as bytes held by the part.
HeldBytes owned(std::string text) {
  // The view points into the heap-held string, which stays put when the part is copied or moved,
  // because copies share the same owner.
  auto kept = std::make_shared<const std::string>(std::move(text));
  return {{std::string_view(*kept)}, kept};
}

}  // namespace

std::size_t HeldBytes::size() const {
  std::size_t total = 0;
  for (const auto piece : pieces) total += piece.size();
  return total;
}

void Form::add_text(std::string name, std::string value) {
  // Never fails; neither the name nor the value is checked.
  parts_.push_back(FormPart{std::move(name), owned(std::move(value)), {}, {}});
}

base::Status Form::add_file(std::string name, std::string data, std::string file_name,
                            std::string content_type) {
  return add_file(std::move(name), owned(std::move(data)), std::move(file_name),
                  std::move(content_type));
}

base::Status Form::add_file(std::string name, HeldBytes data, std::string file_name,
                            std::string content_type) {
  // On failure nothing is appended, so the order of the form's other parts is unaffected.
  if (!is_media_type(content_type)) {
    return base::fail("\"" + content_type + "\" is not a valid media type");
  }
  parts_.push_back(
      FormPart{std::move(name), std::move(data), std::move(file_name), std::move(content_type)});
  return {};
}

}  // namespace http
