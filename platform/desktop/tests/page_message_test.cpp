// The reader every page message passes: what it refuses before anything parses, copies or
// serializes the text, and what it hands on.

#include "desktop/page_message.hpp"

#include <gtest/gtest.h>

namespace desktop {
namespace {

// nested(3) gives "[[[]]]": depth opening brackets followed by as many closing ones, which is
// arrays nested depth deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageMessage, RefusesWhatCouldHurtBeforeParsing) {
  const std::string ok = R"({"command":"get_settings","args":{}})";
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"deeper than the limit", R"({"command":"x","args":{"a":)" + nested(kMaxJsonNesting) + "}}"},
      {"100,000 levels", R"({"command":"x","args":{"a":)" + nested(100'000) + "}}"},
      {"a NUL and more after the call", ok + std::string(1, '\0') + "garbage"},
      {"a NUL inside", R"({"command":"get)" + std::string(1, '\0') + R"(_settings"})"},
      {"over the size cap",
       R"({"command":"x","args":{"pad":")" + std::string(kMaxPageMessageBytes, 'p') + "\"}}"},
      {"two values", ok + ok},
      {"no command", R"({"args":{}})"},
      {"a command that is no text", R"({"command":1})"},
      {"not an object", R"(["get_settings"])"},
      {"malformed UTF-8", "{\"command\":\"\xff\"}"},
      {"empty", ""},
  };
  // Every refused case must yield the same kUnreadableCall error, whichever check refused it.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto read = read_page_call(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), kUnreadableCall);
  }
  // A well-formed call whose args is an array is the one refusal with its own message.
  auto not_object = read_page_call(R"({"command":"x","args":[1]})");
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error(), "The arguments of a call must be an object.");
}

TEST(PageMessage, TakesCallsUpToTheLimits) {
  // The outer object and the args object add two levels, so nested(kMaxJsonNesting - 2) brings the
  // total to exactly the limit. The refused case nests kMaxJsonNesting levels, for a total of the
  // limit plus two. The brackets and braces inside "s" must not count.
  auto read = read_page_call(R"({"command":"echo","args":{"a":)" + nested(kMaxJsonNesting - 2) +
                             R"(,"s":"[[[[{{{{\"]]"}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->command, "echo");
  EXPECT_EQ(read->args["s"], "[[[[{{{{\"]]");

  // A call that omits args and one whose args is null both read as an empty object.
  for (const char* args : {"", R"(,"args":null)"}) {
    auto plain = read_page_call(std::string(R"({"command":"get_settings")") + args + "}");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->args, Json::object());
  }
  const std::string big = R"({"command":"x","args":{"pad":")";
  // The 3 subtracted bytes are the closing quote and the two closing braces, so at_cap is exactly
  // kMaxPageMessageBytes long. The refused case pads with the full cap and so exceeds it.
  const std::string at_cap = big + std::string(kMaxPageMessageBytes - big.size() - 3, 'p') + "\"}}";
  ASSERT_EQ(at_cap.size(), kMaxPageMessageBytes);
  EXPECT_TRUE(read_page_call(at_cap));
}

TEST(PageMessage, NestingIsCountedOutsideStringsOnly) {
  // Brackets inside string literals do not count, even after an escaped quote, so this text has a
  // depth of 1.
  EXPECT_TRUE(json_nesting_within(R"(["[[[[[[", "\"[[[["])", 1));
  EXPECT_FALSE(json_nesting_within("[[]]", 1));
  // Depth is measured at the deepest point, not summed: two sibling depth-2 groups fit a limit of
  // 2, while "[[]]" exceeds a limit of 1.
  EXPECT_TRUE(json_nesting_within("[[]][[]]", 2));
}

}  // namespace
}  // namespace desktop
