#pragma once
// A multipart/form-data body, built part by part in the order the parts are sent.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace http {

// Bytes a part sends from where they already are, piece after piece; `owner` keeps them alive for
// as long as the form (and a request sending it) needs them.
struct HeldBytes {
  std::vector<std::string_view> pieces;
  std::shared_ptr<const void> owner;

  std::size_t size() const;
};

struct FormPart {
  std::string name;
  HeldBytes data;
  std::string file_name;     // empty for a plain field
  std::string content_type;  // empty for none
};

class Form {
 public:
  void add_text(std::string name, std::string value);
  // Fails when `content_type` is not a media type ("type/subtype" of token characters, with
  // optional parameters) that can be written into a part header.
  base::Status add_file(std::string name, std::string data, std::string file_name,
                        std::string content_type);
  // The same for bytes that stay where they are; nothing of them is copied.
  base::Status add_file(std::string name, HeldBytes data, std::string file_name,
                        std::string content_type);
  const std::vector<FormPart>& parts() const { return parts_; }

 private:
  std::vector<FormPart> parts_;
};

}  // namespace http
