/*
 * Runs the three API exchanges of a take. Each public function calls a private one that builds its
 * request and hands exchange() a Send callback. exchange() refuses a bad key, adds the
 * Authorization header and sends once with the kind's body limits. It turns status and size
 * problems into sentences prefixed by that kind's ExchangeTexts. The private function then decodes
 * the body and checks its length, and shown() removes the trimmed key from every failure and from
 * text results before they leave.
 */
#include "openai/openai_exchanges.hpp"

#include <functional>
#include <memory>

#include "base/utf8.hpp"
#include "openai/openai_replies.hpp"
#include "openai/openai_requests.hpp"
#include "openai/reply_limits.hpp"
#include "openai/shown_text.hpp"

namespace quorvane {
namespace {

// The messages and limits of one kind of exchange.
struct ExchangeTexts {
  std::string_view send_failed;  // "Transcription request failed: "
  std::string_view read_failed;  // "Could not read the transcription response: "
  std::string_view too_large;    // after read_failed, when the reply passes its limit
  // Largest body taken from a successful reply of this kind; it is sent alongside
  // kErrorReplyLimit.
  std::size_t limit;
};

// The ExchangeTexts below hold string_views into these two strings, so the strings must stay
// defined above the constants that use them: objects in one file are initialized in order.
const std::string kTextTooLarge =
    "the response is larger than " + std::string(kTextReplyLimitShown) + ".";
const std::string kSpeechTooLong =
    "the audio is longer than " + std::string(kSpeechMinutesShown) + " minutes.";

const ExchangeTexts kTranscription{
    "Transcription request failed: ", "Could not read the transcription response: ", kTextTooLarge,
    kTextReplyLimit};
const ExchangeTexts kRewrite{
    "Translation request failed: ", "Could not read the translation response: ", kTextTooLarge,
    kTextReplyLimit};
const ExchangeTexts kSpeech{"Speech request failed: ", "Could not read generated speech: ",
                            kSpeechTooLong, kSpeechReplyLimit};

// Only C0 controls and DEL count. Bytes 0x80 and up pass, so a key's UTF-8 is not refused, while a
// key "ab\r\nX" is refused at the '\r'.
bool has_control_character(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// The same trimmed view is sent in the header and masked by shown(), so the masked form matches
// what the server saw.
std::string_view sent_key(const AppSettings& settings) {
  return base::trim_white_space(settings.apiKey);
}

// Every text an exchange gives back may quote the key, the server's and the model's alike: a
// failure is shown without it and cut to what a notice holds, a transcript or rewrite goes on
// without it (to the page, the popup, the chat and the next request).
template <class T>
base::Result<T> shown(base::Result<T> result, const AppSettings& settings) {
  // For results such as SpeechAudio, a success passes untouched; only the failure sentence is
  // searched for the key.
  if (result) return result;
  return base::fail(shown_text(result.error(), sent_key(settings)));
}

// This overload is chosen over the template for std::string results, since a non-template exact
// match wins. The text is masked even on success.
base::Result<std::string> shown(base::Result<std::string> result, const AppSettings& settings) {
  if (result) return masked_text(*result, sent_key(settings));
  return base::fail(shown_text(result.error(), sent_key(settings)));
}

// A transcript or rewrite longer than the page and the chat are given.
base::Status check_length(std::string_view text, const ExchangeTexts& texts,
                          std::string_view what) {
  // Counts Unicode scalar values, not bytes: 40,000 two-byte characters (80,000 bytes) still pass.
  if (base::count_scalar_values(text) <= kReplyTextLength) return {};
  return base::fail(std::string(texts.read_failed) + "the " + std::string(what) +
                    " is longer than " + std::string(kReplyTextLengthShown) + " characters.");
}

using Send = std::function<base::Result<http::Reply>(const http::Headers&, http::BodyLimit)>;

// Sends, checks the status and reads the body. The API key goes into the Authorization header
// only; a key with control characters is refused before anything is sent, since a line break in
// it would start a header of its own.
base::Result<std::string> exchange(const AppSettings& settings, const ExchangeTexts& texts,
                                   const Send& send) {
  const std::string_view key = sent_key(settings);
  // Checked before the callback runs, so a refused key never reaches the network.
  if (has_control_character(key)) {
    return base::fail(std::string(texts.send_failed) + "the API key contains control characters");
  }
  const http::Headers headers = {{"Authorization", http::bearer(key)}};
  auto reply = send(headers, {texts.limit, kErrorReplyLimit});
  if (!reply) return base::fail(std::string(texts.send_failed) + reply.error());
  const bool success = reply->status >= 200 && reply->status <= 299;
  // Checked before the status is decoded. An oversized error reply is named by its status and the
  // error limit, while an oversized success falls through to the kind's too_large sentence.
  if (reply->too_large && !success) {
    return base::fail(std::string(texts.send_failed) + "OpenAI returned " +
                      status_text(reply->status) + " with an error reply larger than " +
                      std::string(kErrorReplyLimitShown) + ".");
  }
  if (reply->too_large) {
    return base::fail(std::string(texts.read_failed) + std::string(texts.too_large));
  }
  // A non-2xx reply fails with the server's error.message or the status sentence, returned without
  // this kind's prefix.
  auto checked = ensure_openai_success(std::move(reply).value());
  if (!checked) return checked.failure();
  auto& body = checked->body;
  // The body is itself a Result; a failed read gets the read_failed prefix.
  if (!body) return base::fail(std::string(texts.read_failed) + body.error());
  return std::move(*body);
}

base::Result<std::string> transcribe(const OpenAiClient& client, const AppSettings& settings,
                                     http::HeldBytes wav) {
  http::Form form;
  // The form and url are captured by reference. exchange() calls the callback synchronously and at
  // most once, so they outlive it.
  auto file = form.add_file("file", std::move(wav), std::string(kUploadFileName),
                            std::string(kUploadContentType));
  if (!file) return base::fail("Could not prepare the recording: " + file.error());
  form.add_text("model", settings.transcriptionModel);
  form.add_text("prompt", transcription_prompt(settings));
  form.add_text("response_format", "json");

  const std::string url = client.url(kTranscriptionPath);
  auto body =
      exchange(settings, kTranscription, [&](const http::Headers& headers, http::BodyLimit limit) {
        return client.http().post_form(url, headers, form, limit);
      });
  if (!body) return body.failure();
  auto response = deserialize_transcription_response(*body);
  if (!response) return base::fail(std::string(kTranscription.read_failed) + response.error());
  // An empty transcript is returned as success; only rewrite() refuses empty text.
  const std::string_view text = base::trim_white_space(response->text);
  if (auto length = check_length(text, kTranscription, "transcript"); !length) {
    return length.failure();
  }
  return std::string(text);
}

base::Result<std::string> rewrite(const OpenAiClient& client, const AppSettings& settings,
                                  std::string_view transcript) {
  const std::string url = client.url(kRewritePath);
  // The request text is built once and moved into post_json, which works because exchange() calls
  // send at most once.
  std::string request = request_body_text(rewrite_request_body(settings, transcript));
  auto body =
      exchange(settings, kRewrite, [&](const http::Headers& headers, http::BodyLimit limit) {
        return client.http().post_json(url, headers, std::move(request), limit);
      });
  if (!body) return body.failure();
  nlohmann::json reply;
  try {
    // Parse failures are reworded by body_decoding_error, which drops nlohmann's tag and makes the
    // message valid UTF-8.
    reply = nlohmann::json::parse(*body);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(std::string(kRewrite.read_failed) + body_decoding_error(e.what()));
  }
  const auto text = response_output_text(reply);
  const std::string_view trimmed = text ? base::trim_white_space(*text) : std::string_view();
  // A missing output_text, a non-string text and white space alone all end here, without the
  // read_failed prefix.
  if (trimmed.empty()) return base::fail("OpenAI returned no translated text.");
  if (auto length = check_length(trimmed, kRewrite, "rewrite"); !length) return length.failure();
  return std::string(trimmed);
}

base::Result<SpeechAudio> speech(const OpenAiClient& client, const AppSettings& settings,
                                 std::string_view text) {
  const std::string url = client.url(kSpeechPath);
  std::string request = request_body_text(speech_request_body(settings, text));
  auto body = exchange(settings, kSpeech, [&](const http::Headers& headers, http::BodyLimit limit) {
    return client.http().post_json(url, headers, std::move(request), limit);
  });
  if (!body) return body.failure();
  // The body is moved in, so the decoder can release the raw bytes once the samples are made.
  return decode_speech_pcm(std::move(body).value());
}

}  // namespace

base::Result<std::string> transcribe_recording(const OpenAiClient& client,
                                               const AppSettings& settings, http::HeldBytes wav) {
  return shown(transcribe(client, settings, std::move(wav)), settings);
}

base::Result<std::string> transcribe_recording(const OpenAiClient& client,
                                               const AppSettings& settings,
                                               std::vector<std::uint8_t> wav) {
  // The vector moves into a shared owner before the view is taken, so the view points into the
  // heap buffer that HeldBytes keeps alive for the upload.
  auto kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(wav));
  const std::string_view bytes(reinterpret_cast<const char*>(kept->data()), kept->size());
  return transcribe_recording(client, settings, http::HeldBytes{{bytes}, std::move(kept)});
}

base::Result<std::string> rewrite_transcript(const OpenAiClient& client,
                                             const AppSettings& settings,
                                             std::string_view transcript) {
  return shown(rewrite(client, settings, transcript), settings);
}

base::Result<SpeechAudio> synthesize_speech(const OpenAiClient& client, const AppSettings& settings,
                                            std::string_view text) {
  return shown(speech(client, settings, text), settings);
}

}  // namespace quorvane
