#pragma once
// A multipart/form-data body, built part by part in the order the parts are sent.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace http {

struct FormPart {
  std::string name;
  std::string data;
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
  const std::vector<FormPart>& parts() const { return parts_; }

 private:
  std::vector<FormPart> parts_;
};

}  // namespace http
