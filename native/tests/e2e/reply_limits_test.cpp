// Replies of any size and servers that quote the API key, against the whole program: each take
// ends with its sentence, the program stays small, the page keeps answering, the next take works
// and the key is shown nowhere, in any form the server wrote it in.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "take_rig.hpp"
#include "written_key.hpp"

namespace quorvane::e2e {
namespace {

// The most the program has held in memory so far, in bytes.
std::size_t peak_memory(pid_t pid) { return process_status_kib(pid, "VmHWM") * 1024; }

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// What the main window shows in its notice and its status strip, once both show `message`.
bool page_shows(const PageDriver& page, const std::string& message) {
  return page.wait_until("main",
                         "const notice = document.querySelector('.notice-text');"
                         "const status = document.querySelector('.status-message');"
                         "return !!notice && !!status && notice.textContent === " +
                             nlohmann::json(message).dump() +
                             " && status.textContent === notice.textContent;");
}

class ReplyLimits : public TakeTest {
 protected:
  void answer_normally() {
    api.answer("/audio/transcriptions", {200, "OK", nlohmann::json{{"text", kTranscript}}.dump()});
    api.answer("/responses", {200, "OK", rewrite_reply(kRewrite)});
    api.answer("/audio/speech", {200, "OK", pcm_bytes(server_speech()), "audio/pcm"});
  }
  // One voice take; the app-error it ended with, or "" when it ended ready.
  std::string voice_take(std::size_t& takes) {
    hold(XK_G, takes);
    EXPECT_TRUE(take_ended(takes)) << diagnosis();
    ++takes;
    std::string error;
    for (const auto& e : events()) {
      if (e.event == "app-error") error = e.payload.get<std::string>();
    }
    return phases(events()).back() == "ready" ? "" : error;
  }
};

StandInApi::Answer endless(std::string head, bool chunked = false) {
  StandInApi::Answer answer;
  answer.write = [head, chunked](http_test::Exchange& ex) {
    http_test::send_endless_body(ex, head, chunked);
  };
  return answer;
}

TEST_F(ReplyLimits, AnOversizedReplyEndsItsTakeAndTheNextTakeWorks) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  std::size_t takes = 0;
  ASSERT_EQ(voice_take(takes), "") << diagnosis();
  const std::size_t idle = peak_memory(program->pid());
  ASSERT_GT(idle, 0u);

  const std::string head_200 = "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n";
  const struct {
    const char* name;
    std::string path;
    StandInApi::Answer answer;
    std::string error;
    std::size_t cap;
  } cases[] = {
      {"a 20 MB error reply", "/audio/transcriptions",
       endless("HTTP/1.1 400 Bad Request\r\nContent-Length: 20000000\r\n\r\n"),
       "Transcription request failed: OpenAI returned 400 Bad Request with an error reply larger "
       "than 64 KiB.",
       64 << 10},
      {"a long error message",
       "/responses",
       {401, "Unauthorized",
        nlohmann::json{{"error", {{"message", std::string(60'000, 'x')}}}}.dump()},
       std::string(300, 'x') + "\u2026",
       64 << 10},
      {"a 200 MB transcript", "/audio/transcriptions", endless(head_200),
       "Could not read the transcription response: the response is larger than 1 MiB.", 1 << 20},
      {"a 200 MB rewrite", "/responses", endless(head_200),
       "Could not read the translation response: the response is larger than 1 MiB.", 1 << 20},
      {"200 MB of speech", "/audio/speech", endless(head_200),
       "Could not read generated speech: the audio is longer than 5 minutes.", 14'400'000},
      {"speech without a length", "/audio/speech",
       endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"),
       "Could not read generated speech: the audio is longer than 5 minutes.", 14'400'000},
      {"endless chunked speech", "/audio/speech",
       endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true),
       "Could not read generated speech: the audio is longer than 5 minutes.", 14'400'000},
  };
  PageDriver page(page_socket());
  for (const auto& c : cases) {
    api.answer(c.path, c.answer);
    EXPECT_EQ(voice_take(takes), c.error) << c.name;
    // The body was dropped at its cap: what the program ever held stays near what it needs idle.
    EXPECT_LT(peak_memory(program->pid()), 2 * idle + c.cap) << c.name << ", idle " << idle;
    EXPECT_TRUE(page_shows(page, c.error)) << c.name;
    answer_normally();
    EXPECT_EQ(voice_take(takes), "") << c.name << "\n" << diagnosis();
  }
}

TEST_F(ReplyLimits, AKeyQuotedByTheServerIsShownNowhere) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  api_key = "sk-echo-Qm3vX9pL2rT8wZ5nB1cD7fH4";
  const std::string masked = "sk-\u20267fH4";
  // The request to `path` fails with a message quoting the key and the header it came in.
  const auto quote_key_at = [&](std::string path) {
    api.choose(
        [path](const http_test::RecordedRequest& request) -> std::optional<StandInApi::Answer> {
          if (request.target != "/v1" + path) return std::nullopt;
          const std::string header = request.header("Authorization").value_or("");
          const std::string message = "Incorrect API key provided: " + header.substr(7) +
                                      ". Received: Authorization: " + header + ".";
          return StandInApi::Answer{401, "Unauthorized",
                                    nlohmann::json{{"error", {{"message", message}}}}.dump()};
        });
  };
  start_program();
  PageDriver page(page_socket());
  const std::string shown =
      "Incorrect API key provided: " + masked + ". Received: Authorization: Bearer " + masked + ".";
  std::size_t takes = 0;
  for (const char* path : {"/audio/transcriptions", "/responses", "/audio/speech"}) {
    quote_key_at(path);
    EXPECT_EQ(voice_take(takes), shown) << path;
    EXPECT_TRUE(page_shows(page, shown)) << path;
    const auto text = page.run("main", "return document.body.innerText;");
    ASSERT_TRUE(text.ok) << text.error;
    EXPECT_EQ(text.value.get<std::string>().find(api_key), std::string::npos) << path;
  }
  EXPECT_EQ(api.requests().size(), 6u);
  EXPECT_EQ(text_of(event_log()).find(api_key), std::string::npos);
  EXPECT_EQ(program->standard_output().find(api_key), std::string::npos);
  EXPECT_EQ(program->standard_error().find(api_key), std::string::npos);
}

// Whether a text shows the key readably: as it is, split by white space, percent-encoded in
// either case, or JSON-escaped (also escaped once more, as a JSON document holds an escape).
bool shows_key(const std::string& text, const std::string& key) {
  std::string bare, lower, unescaped;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isspace(u)) bare += c;
    lower += static_cast<char>(std::tolower(u));
    if (c != '\\') unescaped += static_cast<char>(std::tolower(u));
  }
  std::string escaped;
  for (const char c : test::json_escaped(key)) {
    if (c != '\\') escaped += c;
  }
  return bare.find(key) != std::string::npos ||
         lower.find(test::percent_encoded(key, false)) != std::string::npos ||
         unescaped.find(escaped) != std::string::npos;
}

// Every text inside a JSON value.
void collect_texts(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_structured()) {
    for (const auto& item : value) collect_texts(item, out);
  }
}

// The key quoted split by a line break, percent-encoded and JSON-escaped, in the errors of all
// three requests and inside a transcript and a rewrite: masked in every place the user sees,
// voice and chat, and in nothing the program writes.
TEST_F(ReplyLimits, AKeyQuotedInAnyFormIsShownNowhere) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  api_key = "sk-echo-Qm3vX9pL2rT8wZ5nB1cD7fH4";
  const std::string masked = "sk-\u20267fH4";
  const auto quoted = [](const std::string& key) {
    return "split: " + key.substr(0, 12) + "\n" + key.substr(12) +
           ", percent: " + test::percent_encoded(key) + ", escaped: " + test::json_escaped(key) +
           ".";
  };
  const std::string quotes = quoted(api_key);
  const std::string shown_quotes =
      "split: " + masked + ", percent: " + masked + ", escaped: " + masked + ".";
  ASSERT_TRUE(shows_key(quotes, api_key));
  start_program();
  PageDriver page(page_socket());
  std::vector<std::string> seen;  // what the pages showed along the way
  const auto look_at_pages = [&] {
    for (const char* window : {"main", "translation-popup"}) {
      const auto text = page.run(window, "return document.body.innerText;");
      ASSERT_TRUE(text.ok) << window << ": " << text.error;
      seen.push_back(text.value.get<std::string>());
    }
  };

  std::size_t takes = 0;
  const std::string error = "Incorrect API key provided: " + quotes;
  const std::string shown_error = "Incorrect API key provided: " + shown_quotes;
  for (const char* path : {"/audio/transcriptions", "/responses", "/audio/speech"}) {
    api.answer(path, {401, "Unauthorized", nlohmann::json{{"error", {{"message", error}}}}.dump()});
    EXPECT_EQ(voice_take(takes), shown_error) << path;
    EXPECT_TRUE(page_shows(page, shown_error)) << path;
    look_at_pages();
    answer_normally();
  }

  // A model that says the key: the transcript and the rewrite go on masked.
  api.answer("/audio/transcriptions",
             {200, "OK", nlohmann::json{{"text", "push B " + quotes}}.dump()});
  api.answer("/responses", {200, "OK", rewrite_reply("Push B! " + quotes)});
  ASSERT_EQ(voice_take(takes), "") << diagnosis();
  const auto logged = events();
  const auto translation = std::find_if(logged.rbegin(), logged.rend(),
                                        [](const auto& e) { return e.event == "translation"; });
  ASSERT_NE(translation, logged.rend());
  EXPECT_EQ(translation->payload.value("transcript", ""), "push B " + shown_quotes);
  EXPECT_EQ(translation->payload.value("translation", ""), "Push B! " + shown_quotes);
  const auto requests = api.requests();
  EXPECT_EQ(nlohmann::json::parse(requests[requests.size() - 2].body)["input"],
            "push B " + shown_quotes);
  EXPECT_TRUE(page.wait_until("translation-popup",
                              "return document.body.innerText.includes(" +
                                  nlohmann::json("Push B! " + shown_quotes).dump() + ");"));
  look_at_pages();

  GameWindow game(desktop);
  ASSERT_TRUE(game.take_focus());
  hold(XK_C, takes);
  ASSERT_TRUE(take_ended(takes)) << diagnosis();
  ++takes;
  EXPECT_EQ(phases(events()).back(), "ready") << diagnosis();
  EXPECT_TRUE(eventually([&] { return game.received().ends_with("<Return>"); })) << game.received();
  EXPECT_NE(game.received().find("Push B! split: sk-"), std::string::npos) << game.received();
  look_at_pages();

  seen.push_back(game.received());
  seen.push_back(program->standard_output());
  seen.push_back(program->standard_error());
  seen.push_back(text_of(event_log()));
  for (const auto& e : events()) collect_texts(e.payload, seen);
  for (const auto& text : seen) EXPECT_FALSE(shows_key(text, api_key)) << text;
}

}  // namespace
}  // namespace quorvane::e2e
