#include "openai/openai_exchanges.hpp"

#include <functional>

#include "base/utf8.hpp"
#include "openai/openai_replies.hpp"
#include "openai/openai_requests.hpp"

namespace quorvane {
namespace {

// The messages of one kind of exchange.
struct ExchangeTexts {
  std::string_view send_failed;  // "Transcription request failed: "
  std::string_view read_failed;  // "Could not read the transcription response: "
};

constexpr ExchangeTexts kTranscription{"Transcription request failed: ",
                                       "Could not read the transcription response: "};
constexpr ExchangeTexts kRewrite{"Translation request failed: ",
                                 "Could not read the translation response: "};
constexpr ExchangeTexts kSpeech{"Speech request failed: ", "Could not read generated speech: "};

bool has_control_character(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

using Send = std::function<base::Result<http::Reply>(const http::Headers&)>;

// Sends, checks the status and reads the body. The API key goes into the Authorization header
// only; a key with control characters is refused before anything is sent, since a line break in
// it would start a header of its own.
base::Result<std::string> exchange(const AppSettings& settings, const ExchangeTexts& texts,
                                   const Send& send) {
  const std::string_view key = base::trim_white_space(settings.apiKey);
  if (has_control_character(key)) {
    return base::fail(std::string(texts.send_failed) + "the API key contains control characters");
  }
  const http::Headers headers = {{"Authorization", http::bearer(key)}};
  auto reply = send(headers);
  if (!reply) return base::fail(std::string(texts.send_failed) + reply.error());
  auto checked = ensure_openai_success(std::move(reply).value());
  if (!checked) return checked.failure();
  auto& body = checked->body;
  if (!body) return base::fail(std::string(texts.read_failed) + body.error());
  return std::move(*body);
}

}  // namespace

base::Result<std::string> transcribe_recording(const OpenAiClient& client,
                                               const AppSettings& settings,
                                               std::vector<std::uint8_t> wav) {
  http::Form form;
  auto file = form.add_file("file", std::string(wav.begin(), wav.end()),
                            std::string(kUploadFileName), std::string(kUploadContentType));
  std::vector<std::uint8_t>().swap(wav);
  if (!file) return base::fail("Could not prepare the recording: " + file.error());
  form.add_text("model", settings.transcriptionModel);
  form.add_text("prompt", transcription_prompt(settings));
  form.add_text("response_format", "json");

  const std::string url = client.url(kTranscriptionPath);
  auto body = exchange(settings, kTranscription, [&](const http::Headers& headers) {
    return client.http().post_form(url, headers, form);
  });
  if (!body) return body.failure();
  auto response = deserialize_transcription_response(*body);
  if (!response) return base::fail(std::string(kTranscription.read_failed) + response.error());
  return std::string(base::trim_white_space(response->text));
}

base::Result<std::string> rewrite_transcript(const OpenAiClient& client,
                                             const AppSettings& settings,
                                             std::string_view transcript) {
  const std::string url = client.url(kRewritePath);
  std::string request = request_body_text(rewrite_request_body(settings, transcript));
  auto body = exchange(settings, kRewrite, [&](const http::Headers& headers) {
    return client.http().post_json(url, headers, std::move(request));
  });
  if (!body) return body.failure();
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(*body);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(std::string(kRewrite.read_failed) + body_decoding_error(e.what()));
  }
  const auto text = response_output_text(reply);
  const std::string_view trimmed = text ? base::trim_white_space(*text) : std::string_view();
  if (trimmed.empty()) return base::fail("OpenAI returned no translated text.");
  return std::string(trimmed);
}

base::Result<SpeechAudio> synthesize_speech(const OpenAiClient& client, const AppSettings& settings,
                                            std::string_view text) {
  const std::string url = client.url(kSpeechPath);
  std::string request = request_body_text(speech_request_body(settings, text));
  auto body = exchange(settings, kSpeech, [&](const http::Headers& headers) {
    return client.http().post_json(url, headers, std::move(request));
  });
  if (!body) return body.failure();
  return decode_speech_pcm(std::move(body).value());
}

}  // namespace quorvane
