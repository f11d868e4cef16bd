// The readers of what the OpenAI API answers: the error body of a failed status, the rewrite
// reply, the transcription reply and the speech samples. Every failure text must be UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.hpp"
#include "openai/openai_replies.hpp"

namespace {

void require_utf8(const std::string& text) {
  if (!base::is_valid_utf8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  http::Reply reply;
  reply.status = size > 0 ? 400 + data[0] % 200 : 500;
  reply.body = body;
  auto checked = quorvane::ensure_openai_success(std::move(reply));
  if (!checked) require_utf8(checked.error());

  const auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) (void)quorvane::response_output_text(parsed);

  auto transcription = quorvane::deserialize_transcription_response(body);
  if (!transcription) require_utf8(transcription.error());

  (void)quorvane::decode_speech_pcm(body);
  return 0;
}
