/*
 * Turns what the OpenAI API sends back into values or user sentences. Non-2xx replies go through
 * ensure_openai_success, which prefers the body's error.message and otherwise builds a sentence
 * from the code and its reason phrase. Rewrite replies are searched for their first output_text
 * element, transcription replies are read by a SAX handler that keeps only the top-level text, and
 * speech bytes become float samples. Parser messages pass through body_decoding_error so that they
 * read cleanly and are valid UTF-8.
 */
#include "openai/openai_replies.hpp"

#include <cstdint>
#include <utility>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

// Standard reason phrases; any code not listed, such as 599, reads "599 <unknown status code>"
// through status_text.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// Reads a transcription reply without building a document: only the top-level `text` matters,
// and, unlike the DOM parser, a second `text` is an error rather than silently winning.
class TranscriptionReader {
 public:
  using json = nlohmann::json;

  // A false return stops the parser. Every false comes from refuse(), which records only the first
  // message.
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  // A string at depth 1 is stored only when it directly follows the key text; strings inside
  // nested objects or arrays, at depth 2 and below, are ignored.
  bool string(json::string_t& value) {
    if (depth_ == 0) return refuse("the reply is not a JSON object");
    if (depth_ == 1 && awaiting_text_) {
      awaiting_text_ = false;
      text_ = std::move(value);
    }
    return true;
  }
  // An object at depth 0 is the root and is accepted; an object or array given as the value of
  // text is refused by open().
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) {
    if (depth_ == 0) return refuse("the reply is not a JSON object");
    return open();
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    // Only keys of the root object count. For {"text":"a","text":"b"} the second key is refused;
    // for {"text":"a","x":{"text":1}} the inner key sits at depth 2 and the result is "a".
    if (depth_ == 1 && name == "text") {
      if (seen_text_) return refuse("the member `text` appears more than once");
      seen_text_ = true;
      awaiting_text_ = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return refuse(e.what());
  }

  // A recorded error wins over a missing text, so a cut-off body such as {"text":"a" reports the
  // parser's message.
  base::Result<TranscriptionResponse> result() const {
    if (error_) return base::fail(*error_);
    if (!text_) return base::fail("the member `text` is missing");
    return TranscriptionResponse{*text_};
  }

 private:
  bool scalar() {
    if (depth_ == 0) return refuse("the reply is not a JSON object");
    return not_text();
  }
  bool open() {
    if (!not_text()) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool not_text() {
    // Fires when the value after the key text is a number, boolean, null, object or array.
    if (depth_ == 1 && awaiting_text_) return refuse("the member `text` is not a string");
    return true;
  }
  bool refuse(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  // 0 outside the root, 1 inside the root object, higher inside nested values.
  int depth_ = 0;
  bool seen_text_ = false;
  // Set by the key text at depth 1 and cleared by the string that follows, so the next value
  // decides whether text is valid.
  bool awaiting_text_ = false;
  std::optional<std::string> text_;
  std::optional<std::string> error_;
};

// nlohmann's messages start with "[json.exception.parse_error.101] "; the user needs the rest.
std::string without_exception_tag(std::string message) {
  // Messages without the tag, or without the closing "] ", come back whole.
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

std::string body_decoding_error(std::string_view detail) {
  // The parser's message quotes the bytes it stopped at, which need not be UTF-8: every text
  // that leaves here must be.
  return "error decoding response body: " +
         base::sanitize_utf8(without_exception_tag(std::string(detail)));
}

std::string status_text(long status) {
  return std::to_string(status) + " " + std::string(reason_phrase(status));
}

std::string status_error_message(long status) {
  if (status == 401) return "OpenAI rejected the API key.";
  if (status == 429)
    return "OpenAI rate-limited the request or the account has insufficient quota.";
  return "OpenAI returned " + status_text(status) + ".";
}

base::Result<http::Reply> ensure_openai_success(http::Reply reply) {
  if (reply.status >= 200 && reply.status <= 299) return reply;
  // Sanitized before parsing, so a message taken from it is valid UTF-8; a failed body read leaves
  // it empty.
  const std::string text = reply.body.ok() ? base::sanitize_utf8(*reply.body) : std::string();
  // Parsed without exceptions. Malformed or empty text gives a discarded value, which is not an
  // object, and falls to the status sentence.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      const auto message = error->find("message");
      // An empty message would show an empty notice; the status says more.
      if (message != error->end() && message->is_string() &&
          !message->get_ref<const std::string&>().empty()) {
        return base::fail(message->get<std::string>());
      }
    }
  }
  // For example, a 500 whose body is {"error":{"message":""}} ends here as "OpenAI returned 500
  // Internal Server Error."
  return base::fail(status_error_message(reply.status));
}

std::optional<std::string> response_output_text(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto output = reply.find("output");
  if (output == reply.end() || !output->is_array()) return std::nullopt;
  // Items or elements that are not objects, or that lack the expected arrays, are skipped. The
  // first element of type output_text ends the search either way.
  for (const auto& item : *output) {
    if (!item.is_object()) continue;
    const auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const auto& element : *content) {
      if (!element.is_object()) continue;
      const auto type = element.find("type");
      if (type == element.end() || !type->is_string() || *type != "output_text") continue;
      const auto text = element.find("text");
      if (text != element.end() && text->is_string()) return text->get<std::string>();
      // A first output_text whose text is not a string gives no value, even if a later one has a
      // string.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

base::Result<TranscriptionResponse> deserialize_transcription_response(std::string_view body) {
  TranscriptionReader reader;
  (void)nlohmann::json::sax_parse(body, &reader);
  auto result = reader.result();
  if (!result) return base::fail(body_decoding_error(result.error()));
  return result;
}

std::vector<float> pcm16_to_f32(std::string_view bytes) {
  // An odd trailing byte would be dropped by the halving; decode_speech_pcm refuses odd lengths
  // first.
  std::vector<float> samples(bytes.size() / 2);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first; the int result folds to int16, so bytes 00 80 give -32768 and FF 7F give
    // 32767.
    const auto s = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    // Negatives divide by 32768 and positives by 32767, so both extremes land exactly on -1.0 and
    // 1.0.
    samples[i] = s < 0 ? static_cast<float>(s) / 32768.0f : static_cast<float>(s) / 32767.0f;
  }
  return samples;
}

base::Result<SpeechAudio> decode_speech_pcm(std::string bytes) {
  if (bytes.empty()) {
    return base::fail("Could not decode generated speech: OpenAI returned no audio samples.");
  }
  if (bytes.size() % 2 != 0) {
    return base::fail(
        "Could not decode generated speech: PCM byte length is not divisible by two.");
  }
  SpeechAudio audio{pcm16_to_f32(bytes), kSpeechSampleRate, kSpeechChannels};
  // Frees the byte buffer before returning; otherwise a by-value parameter may live until the end
  // of the caller's full expression.
  std::string().swap(bytes);
  return audio;
}

}  // namespace quorvane
