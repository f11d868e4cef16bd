/*
 * Checks that Form::add_file accepts a media type only when it has the form type/subtype with no
 * spaces, line breaks or bytes outside ASCII, and that a refused type adds no part.
 */
#include "http/form.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HttpForm, AcceptsOnlyMediaTypesThatFitAPartHeader) {
  struct Case {
    const char* type;
    bool ok;
  } cases[] = {
      {"audio/wav", true},
      {"text/plain; charset=utf-8", true},
      {"", false},
      {"audio", false},
      {"audio/", false},
      {"/wav", false},
      {"audio/wav\r\nX-Injected: 1", false},
      {"audio/wa v", false},
      {"audio/w\xC3\xA4v", false},
  };
  for (const auto& c : cases) {
    http::Form form;
    EXPECT_EQ(form.add_file("file", "x", "a.wav", c.type).ok(), c.ok) << c.type;
    // A refused type must leave the form untouched, so parts() stays empty; an accepted one adds
    // exactly one part.
    EXPECT_EQ(form.parts().size(), c.ok ? 1u : 0u) << c.type;
  }
}

}  // namespace
