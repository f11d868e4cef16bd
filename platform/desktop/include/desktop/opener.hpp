#pragma once
// The URL opener: hands a web, mail or telephone address to the user's default handler, but only
// when the address is well-formed and matches one of the allowed patterns (the context's
// opener_scope). The handler is started directly with the address as its one argument, never
// through a shell.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace desktop {

class UrlOpener : public Plugin {
 public:
  // `handler_program` opens an address with the user's default application; a path or a name
  // looked up in PATH. Tests give a fake one.
  explicit UrlOpener(std::string handler_program = "xdg-open");

  std::string name() const override { return "opener"; }
  // Takes the scope from the application context.
  base::Status initialize(App& app) override;
  // "open_url" with {"url": text}: replies null once the handler was started.
  bool handle(App& app, std::string_view operation, Invocation& call) override;

  // Checks the address against the scope, then starts the handler. Thread-safe.
  base::Status open_url(std::string_view url) const;

 private:
  std::string handler_program_;
  std::vector<std::string> scope_;
};

// The address with its scheme in lower case, or why it is not an address we open.
base::Result<std::string> normalize_url(std::string_view url);
// Glob match over the whole text: "*" stands for any run of characters, "?" for one.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace desktop
