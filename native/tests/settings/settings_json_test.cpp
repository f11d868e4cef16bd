/*
 * Pins down the settings JSON codec: the exact pretty and compact text the two writers produce,
 * reading of the object form and of the positional array form, and the precise error text, with
 * line and character column, for each kind of faulty input. It also checks that errors never echo
 * string contents and that skipped values are bounded in depth. Finally it checks that
 * settings_argument applies the same field rules to an already parsed value, with the same
 * messages but no positions.
 */
#include "settings/settings_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using quorvane::AppSettings;
using quorvane::default_settings;
using quorvane::deserialize_app_settings;
using Json = nlohmann::json;

// The golden pretty form: a two-space indent, a space after each colon, every field in declaration
// order, and no line feed after the closing brace.
constexpr std::string_view kPrettyDefaults =
    "{\n"
    "  \"version\": 1,\n"
    "  \"voiceHotkey\": \"Ctrl+Shift+G\",\n"
    "  \"chatHotkey\": \"Ctrl+Shift+C\",\n"
    "  \"gameName\": \"\",\n"
    "  \"gamePttHotkey\": \"\",\n"
    "  \"gameChatHotkey\": \"\",\n"
    "  \"inputDevice\": \"\",\n"
    "  \"outputDevice\": \"\",\n"
    "  \"hearOutput\": true,\n"
    "  \"showPopup\": true,\n"
    "  \"apiKey\": \"\",\n"
    "  \"voice\": \"onyx\",\n"
    "  \"vibe\": \"none\",\n"
    "  \"customPrompt\": \"\",\n"
    "  \"translationModel\": \"gpt-5.6-terra\",\n"
    "  \"transcriptionModel\": \"gpt-4o-mini-transcribe\",\n"
    "  \"ttsModel\": \"gpt-4o-mini-tts\"\n"
    "}";

// Builds the defaults and applies one change, so each expected record names only the fields that
// differ from them.
AppSettings with(const std::function<void(AppSettings&)>& change) {
  AppSettings settings = default_settings();
  change(settings);
  return settings;
}

TEST(SettingsJson, PrettyDefaultsAreTheGoldenFile) {
  const std::string pretty = quorvane::serialize_app_settings_pretty(default_settings());
  EXPECT_EQ(pretty, kPrettyDefaults);
  // One line for the opening brace, one for each of the 17 fields and one for the closing brace.
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 18);  // 19 lines, no final LF
  // Reading the pretty text back must give exactly the defaults, so the golden form and the reader
  // agree.
  const auto back = deserialize_app_settings(pretty);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, default_settings());
}

TEST(SettingsJson, CompactFormHasNoWhitespaceAndKeepsFieldOrder) {
  AppSettings settings = default_settings();
  // A version other than 1 must be written as given.
  settings.version = 7;
  settings.hearOutput = false;
  settings.gameName = "Deep Rock";
  // The compact form keeps the same field order as the pretty form, with no space anywhere outside
  // string values.
  EXPECT_EQ(quorvane::serialize_app_settings(settings),
            R"({"version":7,"voiceHotkey":"Ctrl+Shift+G","chatHotkey":"Ctrl+Shift+C",)"
            R"("gameName":"Deep Rock","gamePttHotkey":"","gameChatHotkey":"","inputDevice":"",)"
            R"("outputDevice":"","hearOutput":false,"showPopup":true,"apiKey":"","voice":"onyx",)"
            R"("vibe":"none","customPrompt":"","translationModel":"gpt-5.6-terra",)"
            R"("transcriptionModel":"gpt-4o-mini-transcribe","ttsModel":"gpt-4o-mini-tts"})");
}

TEST(SettingsJson, TextsSurviveBothFormsUnchanged) {
  // The texts cover quotes, backslashes, line breaks, tabs, low and high control bytes, multi-byte
  // UTF-8, the empty string and markup-like text.
  const std::string texts[] = {
      "say \"hi\"", "back\\slash\\", "two\nlines\r\n",
      "tab\there",  "\x01\x1f\x7f",  "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80",
      "",           "</script>",
  };
  for (const std::string& text : texts) {
    AppSettings settings = default_settings();
    settings.customPrompt = text;
    // apiKey carries a variant of the same text, so a second string field goes through the same
    // escaping in the same record.
    settings.apiKey = text + "k";
    // Each record is written in both forms, and our reader must return the whole record unchanged
    // from either one.
    for (const std::string& written : {quorvane::serialize_app_settings(settings),
                                       quorvane::serialize_app_settings_pretty(settings)}) {
      const auto back = deserialize_app_settings(written);
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(*back, settings) << written;
      // Any standard reader agrees with ours.
      EXPECT_EQ(Json::parse(written).at("customPrompt").get<std::string>(), text);
    }
  }
  // Non-ASCII is written as its UTF-8 bytes, control characters escaped.
  AppSettings settings = default_settings();
  settings.gameName = "\xC3\xA9\x01\n";
  EXPECT_NE(quorvane::serialize_app_settings(settings).find(R"("gameName":"é\u0001\n")"),
            std::string::npos);
}

TEST(SettingsJson, WritersReplaceMalformedBytes) {
  AppSettings settings = default_settings();
  settings.gameName =
      "a\xFF"
      "b";
  const std::string written = quorvane::serialize_app_settings(settings);
  // The lone 0xFF byte cannot start any UTF-8 sequence, so the compact writer puts the fixed
  // three-byte sequence searched for here in its place, and the result still reads back.
  EXPECT_NE(written.find("\"a\xEF\xBF\xBD"
                         "b\""),
            std::string::npos);
  EXPECT_TRUE(deserialize_app_settings(written).ok());
}

// Missing fields take their defaults in both forms, and white space around the value is allowed.
// Unknown or differently cased names and their values are skipped, even when repeated. -0 reads as
// the integer 0, and an array sets fields by position, starting with version.
TEST(SettingsJson, ReadsObjectAndArrayForms) {
  struct Case {
    std::string_view text;
    AppSettings expected;
  } cases[] = {
      {"{}", default_settings()},
      {" \t\r\n{ }\n ", default_settings()},
      {"[]", default_settings()},
      {"[ ]", default_settings()},
      {R"({"voice":"cedar"})", with([](AppSettings& s) { s.voice = "cedar"; })},
      {R"({"voice":"cedar","extra":{"deep":[1,{"x":null}],"s":"\u00e9"}})",
       with([](AppSettings& s) { s.voice = "cedar"; })},
      // An ignored member is passed over whatever it holds, lone surrogates included, in its
      // value or in its name.
      {R"({"note":"\ud800","voice":"cedar","more":["\udc00 \ud83d",{"k":"\udfff"}]})",
       with([](AppSettings& s) { s.voice = "cedar"; })},
      {R"({"\ud800":"x","voice":"cedar","\ud800":1})",
       with([](AppSettings& s) { s.voice = "cedar"; })},
      {R"({"VoiceHotkey":"F1"})", default_settings()},
      {R"({"x":1,"x":2})", default_settings()},
      {R"({"version":4294967295})", with([](AppSettings& s) { s.version = 4294967295u; })},
      {R"({"version":0})", with([](AppSettings& s) { s.version = 0; })},
      {R"({"version":-0})", with([](AppSettings& s) { s.version = 0; })},
      {R"({"hearOutput":false,"showPopup":false})", with([](AppSettings& s) {
         s.hearOutput = false;
         s.showPopup = false;
       })},
      {"[5]", with([](AppSettings& s) { s.version = 5; })},
      {R"([2,"F1","F2","Game"])", with([](AppSettings& s) {
         s.version = 2;
         s.voiceHotkey = "F1";
         s.chatHotkey = "F2";
         s.gameName = "Game";
       })},
      {R"([1,"a","b","c","d","e","f","g",false,false,"k","v","w","p","m1","m2","m3"])",
       AppSettings{1, "a", "b", "c", "d", "e", "f", "g", false, false, "k", "v", "w", "p", "m1",
                   "m2", "m3"}},
      {R"({"gameName":"\ud83d\ude00 \u00e9\/"})",
       with([](AppSettings& s) { s.gameName = "\xF0\x9F\x98\x80 \xC3\xA9/"; })},
  };
  for (const auto& c : cases) {
    const auto read = deserialize_app_settings(c.text);
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// Every message ends with the line and column of the character where the fault was found, both
// counted from 1. For example, the value of version starts after the 11 characters of {"version":,
// at column 12.
TEST(SettingsJson, RefusesFaultyTextsWithTheirPosition) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "unexpected end of the text at line 1 column 1"},
      {"   ", "unexpected end of the text at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected a JSON value at line 1 column 1"},
      {"{} x", "trailing characters after the JSON value at line 1 column 4"},
      {"{}{}", "trailing characters after the JSON value at line 1 column 3"},
      {"\"onyx\"", "invalid type: a string, expected struct AppSettings at line 1 column 1"},
      {"null", "invalid type: null, expected struct AppSettings at line 1 column 1"},
      {"12", "invalid type: integer `12`, expected struct AppSettings at line 1 column 1"},
      {"{\n  \"voice\": \"a\",\n  \"voice\": \"a\"\n}",
       "duplicate field `voice` at line 3 column 3"},
      {R"({"hearOutput":"true"})",
       "invalid type: a string, expected a boolean at line 1 column 15"},
      {R"({"gameName":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"gameName":["x"]})", "invalid type: an array, expected a string at line 1 column 13"},
      {R"({"version":1.0})",
       "invalid type: floating point `1.0`, expected a 32-bit unsigned integer at line 1 column "
       "12"},
      {R"({"version":1e2})",
       "invalid type: floating point `1e2`, expected a 32-bit unsigned integer at line 1 column "
       "12"},
      {R"({"version":4294967296})",
       "invalid value: integer `4294967296`, expected a 32-bit unsigned integer at line 1 column "
       "12"},
      {R"({"version":-1})",
       "invalid value: integer `-1`, expected a 32-bit unsigned integer at line 1 column 12"},
      {R"({"version":"1"})",
       "invalid type: a string, expected a 32-bit unsigned integer at line 1 column 12"},
      {R"({"showPopup":1})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
      {R"(["a","b","c"])",
       "invalid type: a string, expected a 32-bit unsigned integer at line 1 column 2"},
      {R"([1,"a","b","c","d","e","f","g",false,false,"k","v","w","p","m1","m2","m3",1])",
       "invalid length: the array has more than 17 elements at line 1 column 75"},
      {R"({"voice":"onyx",})", "expected a member name in double quotes at line 1 column 17"},
      {R"({"voice" "onyx"})", "expected `:` after a member name at line 1 column 10"},
      {R"({"voice":"onyx")", "unexpected end of the text at line 1 column 16"},
      {R"({"voice":"onyx"])", "expected `,` or `}` after a member at line 1 column 16"},
      {R"([1 2])", "expected `,` or `]` after an element at line 1 column 4"},
      {R"({"x":tru})", "invalid literal at line 1 column 6"},
      {R"({"x":01})", "expected `,` or `}` after a member at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":'a'})", "expected a JSON value at line 1 column 6"},
      {R"({"x":[1,]})", "expected a JSON value at line 1 column 9"},
      {R"({"gameName":"\ud83d"})", "lone surrogate in a string at line 1 column 14"},
      {R"({"gameName":"\ude00"})", "lone surrogate in a string at line 1 column 14"},
      {R"({"gameName":"\ud83d\u0041"})", "lone surrogate in a string at line 1 column 14"},
      {R"({"gameName":"\x"})", "invalid escape in a string at line 1 column 14"},
      // Passing over an ignored member still checks its syntax.
      {R"({"note":"\x"})", "invalid escape in a string at line 1 column 10"},
      {R"({"note":"\u12G4"})", "invalid escape in a string at line 1 column 14"},
      {"{\"note\":\"\xC3\"}", "invalid UTF-8 in a string at line 1 column 10"},
      {"{\"note\":[\"a\nb\"]}", "control character in a string at line 1 column 12"},
      {R"({"note":"\ud800)", "unexpected end of the text inside a string at line 1 column 16"},
      {R"({"gameName":"\u12G4"})", "invalid escape in a string at line 1 column 18"},
      {"{\"gameName\":\"a\nb\"}", "control character in a string at line 1 column 15"},
      {"{\"gameName\":\"\xC3\"}", "invalid UTF-8 in a string at line 1 column 14"},
      {"{\"gameName\":\"\xED\xA0\x80\"}", "invalid UTF-8 in a string at line 1 column 14"},
      {"{\"gameName\":\"abc", "unexpected end of the text inside a string at line 1 column 17"},
      // Columns count characters, not bytes.
      {"{\"gameName\":\"\xC3\xA9\xC3\xA9\",\"voice\":1}",
       "invalid type: integer `1`, expected a string at line 1 column 26"},
  };
  // For the array that is too long, the column points at its eighteenth element. [1, takes 3
  // characters, the seven one-letter strings with commas 28, the two false values 12, four more
  // strings 16 and m1 to m3 15, so the extra 1 sits at column 75.
  for (const auto& c : cases) {
    const auto read = deserialize_app_settings(c.text);
    // In 01 the number ends after the leading zero, so the 1 is met where a comma or closing brace
    // must follow, at column 7.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// Faulty strings are described only by their type, while numbers and known field names are quoted.
// Each input puts the marker text where a message could otherwise repeat it: a wrong-typed value,
// a top-level string, a string with a control byte or a bad escape, and repeated ignored member
// names.
TEST(SettingsJson, MessagesNeverQuoteStringContents) {
  const std::string secret = "sk-proj-SECRET";
  for (const std::string& text : {
           R"({"hearOutput":")" + secret + R"("})",
           R"(")" + secret + R"(")",
           R"({"apiKey":")" + secret + "\x01" + R"("})",
           R"({"apiKey":")" + secret + R"(\q"})",
           R"({")" + secret + R"(":1,")" + secret + R"(":1,"voice":1})",
       }) {
    const auto read = deserialize_app_settings(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().find("SECRET"), std::string::npos) << read.error();
  }
}

TEST(SettingsJson, BoundsTheNestingOfSkippedValues) {
  const auto nested = [](std::size_t depth) {
    return R"({"skipped":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The object itself counts as one level, so 127 brackets make 128 levels and pass. With 128
  // brackets the last one fails, and the 11 characters before the brackets put it at column 139.
  EXPECT_TRUE(deserialize_app_settings(nested(127)).ok());
  const auto too_deep = deserialize_app_settings(nested(128));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "the JSON nests more than 128 levels deep at line 1 column 139");
  // A depth far past the bound must be refused as well.
  EXPECT_FALSE(deserialize_app_settings(nested(200000)).ok());
}

TEST(SettingsJson, FieldIndexIsExactAndCaseSensitive) {
  // The index is the 1-based position in the serialized field order, the same order the array form
  // uses. Only an exact name matches, so a change of case, a trailing space or the empty name
  // gives no index.
  EXPECT_EQ(quorvane::app_settings_field_index("version"), 1u);
  EXPECT_EQ(quorvane::app_settings_field_index("hearOutput"), 9u);
  EXPECT_EQ(quorvane::app_settings_field_index("ttsModel"), 17u);
  EXPECT_FALSE(quorvane::app_settings_field_index("VoiceHotkey"));
  EXPECT_FALSE(quorvane::app_settings_field_index("voice "));
  EXPECT_FALSE(quorvane::app_settings_field_index(""));
}

// settings_argument reads the settings member of an already parsed argument object, in the same
// object and array forms. Other members of the argument, and unknown names inside settings, are
// ignored.
TEST(SettingsArgument, ReadsParsedObjectsAndArrays) {
  struct Case {
    Json args;
    AppSettings expected;
  } cases[] = {
      {Json::parse(R"({"settings":{}})"), default_settings()},
      {Json::parse(R"({"settings":[]})"), default_settings()},
      {Json::parse(R"({"settings":{"voice":"cedar","Voice":3,"x":{"y":[]}},"other":1})"),
       with([](AppSettings& s) { s.voice = "cedar"; })},
      {Json::parse(R"({"settings":[9,"F1"]})"), with([](AppSettings& s) {
         s.version = 9;
         s.voiceHotkey = "F1";
       })},
      {Json::parse(R"({"settings":{"version":4294967295,"showPopup":false}})"),
       with([](AppSettings& s) {
         s.version = 4294967295u;
         s.showPopup = false;
       })},
      // The framework's parse has already kept the last of two equal keys.
      {Json::parse(R"({"settings":{"voice":"ash","voice":"sage"}})"),
       with([](AppSettings& s) { s.voice = "sage"; })},
  };
  for (const auto& c : cases) {
    const auto read = quorvane::settings_argument(c.args);
    ASSERT_TRUE(read.ok()) << c.args.dump() << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.args.dump();
  }
}

// Messages here carry no position, since the value is already parsed, but otherwise match those of
// deserialize_app_settings. A missing or differently cased settings key is reported as missing.
TEST(SettingsArgument, RefusesFaultyValues) {
  struct Case {
    std::string_view args, error;
  } cases[] = {
      {R"({})", "missing required key settings"},
      {R"({"Settings":{}})", "missing required key settings"},
      {R"({"settings":null})", "invalid type: null, expected struct AppSettings"},
      {R"({"settings":"x"})", "invalid type: a string, expected struct AppSettings"},
      {R"({"settings":{"hearOutput":"false"}})", "invalid type: a string, expected a boolean"},
      {R"({"settings":{"gameName":null}})", "invalid type: null, expected a string"},
      {R"({"settings":{"version":1.0}})",
       "invalid type: floating point `1.0`, expected a 32-bit unsigned integer"},
      {R"({"settings":{"version":-1}})",
       "invalid value: integer `-1`, expected a 32-bit unsigned integer"},
      {R"({"settings":{"version":4294967296}})",
       "invalid value: integer `4294967296`, expected a 32-bit unsigned integer"},
      // Members are visited in ascending byte order: hearOutput comes before version.
      {R"({"settings":{"version":"x","hearOutput":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"settings":["a"]})", "invalid type: a string, expected a 32-bit unsigned integer"},
      {R"({"settings":[1,"a","b","c","d","e","f","g",false,false,"k","v","w","p","m1","m2","m3",1]})",
       "invalid length: the array has more than 17 elements"},
  };
  for (const auto& c : cases) {
    const auto read = quorvane::settings_argument(Json::parse(c.args));
    ASSERT_FALSE(read.ok()) << c.args;
    EXPECT_EQ(read.error(), c.error) << c.args;
  }
}

}  // namespace
