// The URL opener: the address is parsed and checked against the scope before any handler runs;
// the handler gets the address as one argument.

#include "desktop/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "desktop/headless.hpp"
#include "process_test_support.hpp"

namespace desktop {
namespace {

// Each case counts as allowed only when normalize_url succeeds and the normalized text matches at
// least one scope glob, so an address that does not parse is refused before any pattern is tried.
TEST(OpenerScope, AddressesAreParsedBeforeTheyAreMatched) {
  const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/path?q=1#top", true},
      {"HTTPS://Example.com", true},  // the scheme is case-insensitive
      {"http://localhost:1420/", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},  // no authority
      {"https://", false},
      {"https://user@/x", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {" https://example.com", false},
      {"-https://example.com", false},
      {"mailto:", false},
      {"", false},
      {"example.com", false},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_url(c.url);
    bool allowed = normalized.ok() && std::any_of(scope.begin(), scope.end(), [&](auto& p) {
                     return glob_matches(p, *normalized);
                   });
    // Streaming the url into the failure message names the failing case, since the loop gives no
    // index.
    EXPECT_EQ(allowed, c.allowed) << c.url;
  }
}

TEST(OpenerScope, GlobsMatchTheWholeText) {
  EXPECT_TRUE(glob_matches("https://*", "https://a/b/c"));
  EXPECT_TRUE(glob_matches("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(glob_matches("a?c", "abc"));
  EXPECT_FALSE(glob_matches("a?c", "ac"));
  EXPECT_FALSE(glob_matches("https://*", "xhttps://a"));
  EXPECT_FALSE(glob_matches("tel:*", "tel"));
  EXPECT_TRUE(glob_matches("*", ""));
}

// Returns an empty vector while the log file does not exist yet, which the polling loop below
// counts as no handler having run.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Opener, HandsAllowedAddressesToTheHandlerAndRefusesTheRest) {
  testing::TempFolder folder;
  std::string log = folder.path() + "/handler.log";
  // The third argument 1 overwrites any earlier value. The fake handler finds its log through this
  // variable, so it must reach the handler processes through the environment.
  setenv("FAKE_URL_HANDLER_LOG", log.c_str(), 1);

  AppContext context;
  context.identifier = "com.example.opener";
  WindowDefinition main, popup;
  main.label = "main";
  popup.label = "popup";
  context.windows = {main, popup};
  // Only the window labelled "main" is granted opener:open_url, so the popup's call below gets
  // not_allowed_message even though its address is in scope.
  context.grants.operations["opener:open_url"] = {"main"};
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  auto backend = std::make_unique<HeadlessBackend>();
  // The raw pointer is taken before the move, because backend is empty once it is handed to the
  // builder.
  auto* headless = backend.get();
  AppBuilder builder(std::move(backend));
  builder.plugin(std::make_shared<UrlOpener>(FAKE_URL_HANDLER));
  auto app = builder.build(context);
  ASSERT_TRUE(app.ok());
  headless->start_loop();

  auto open = [&](const char* window, const std::string& url) {
    // value() takes the reply out of invoke's result; refusals show up in the reply's own ok and
    // value fields as text.
    return headless->invoke(window, "plugin:opener|open_url", {{"url", url}}).value();
  };
  auto refused = open("main", "file:///etc/passwd");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "The address is not allowed to be opened.");
  // An unparsable address and the empty string both give the invalid-address message, while the
  // out-of-scope file URL gets the not-allowed one, so parse failures and scope failures are told
  // apart.
  EXPECT_EQ(open("main", "https://a b").value, "The address is not valid.");
  EXPECT_EQ(open("popup", "https://example.com").value,
            not_allowed_message("opener:open_url", "popup"));
  EXPECT_EQ(open("main", "").value, "The address is not valid.");

  // The address reaches the handler as one argument, whatever a shell would make of it.
  const std::string web = "https://example.com/a?b=1&c=$(touch${IFS}x);'\"`id`";
  // The quotes, backticks, $( ) and ${IFS} in web must come back as one unchanged log line, which
  // holds only if nothing splits or expands the address.
  EXPECT_TRUE(open("main", web).ok);
  EXPECT_TRUE(open("main", "mailto:someone@example.com").ok);
  // Links the page asks to open elsewhere take the same way.
  headless->open_link("main", "tel:+441234");
  // This link is out of scope and must leave no log line, so exactly three lines are expected.
  headless->open_link("main", "file:///etc/shadow");

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 5 ms for up to five seconds until three lines appear; on timeout the comparison
  // below fails instead of the test hanging.
  while (read_lines(log).size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto lines = read_lines(log);
  std::sort(lines.begin(), lines.end());  // the handlers run side by side
  // After the sort, the expected vector must itself be in lexical order: "https..." before
  // "mailto..." before "tel...".
  EXPECT_EQ(lines, (std::vector<std::string>{web, "mailto:someone@example.com", "tel:+441234"}));
}

TEST(Opener, AMissingHandlerIsReported) {
  AppContext context;
  context.opener_scope = {"https://*"};
  auto opener = std::make_shared<UrlOpener>("/nonexistent/handler");
  AppBuilder builder(std::make_unique<HeadlessBackend>());
  builder.plugin(opener);
  ASSERT_TRUE(builder.build(context).ok());
  // open_url is called on the plugin directly, with no page call or grant involved; the address is
  // in scope, so only starting the handler can fail.
  auto opened = opener->open_url("https://example.com");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Could not start the URL handler: No such file or directory.");
}

}  // namespace
}  // namespace desktop
