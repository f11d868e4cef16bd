// Masking the API key in the largest texts the exchanges give back: a 64 KiB error reply and a
// 40,000-character transcript. The bytes/s counter is over the text masked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "openai/shown_text.hpp"

namespace {

constexpr std::size_t kErrorReply = 64 << 10;

// A project key's shape: "sk-proj-" and 156 characters of base64url.
std::string project_key() {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string key = "sk-proj-";
  std::uint32_t state = 2024;
  while (key.size() < 164) {
    state = state * 1103515245u + 12345u;
    key += alphabet[(state >> 16) % alphabet.size()];
  }
  return key;
}

std::string repeated_to(std::string_view piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

std::string prose(std::size_t size) {
  return repeated_to("Rate limit reached for requests on the default project; please retry. ",
                     size);
}

// The key split, percent-encoded and JSON-escaped, one after the other.
std::string forms_of(const std::string& key) {
  std::string percent, escaped;
  for (const char c : key) {
    char code[8];
    std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
    percent += code;
    std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
    escaped += code;
  }
  return key.substr(0, 40) + "\n" + key.substr(40) + " " + percent + " " + escaped + " ";
}

void run(benchmark::State& state, const std::string& text, const std::string& key) {
  for (auto _ : state) {
    auto shown = quorvane::masked_text(text, key);
    benchmark::DoNotOptimize(shown);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ErrorReplyWithoutTheKey(benchmark::State& state) {
  run(state, prose(kErrorReply), project_key());
}
BENCHMARK(BM_ErrorReplyWithoutTheKey)->Unit(benchmark::kMicrosecond);

void BM_ErrorReplyFullOfKeyForms(benchmark::State& state) {
  const std::string key = project_key();
  run(state, repeated_to(forms_of(key), kErrorReply), key);
}
BENCHMARK(BM_ErrorReplyFullOfKeyForms)->Unit(benchmark::kMicrosecond);

// Every place reads three ways and starts a match.
void BM_ErrorReplyOfEscapes(benchmark::State& state) {
  run(state, repeated_to("%73\\u0073 ", kErrorReply), project_key());
}
BENCHMARK(BM_ErrorReplyOfEscapes)->Unit(benchmark::kMicrosecond);

// The worst case: a key of one repeated character keeps a partial match alive for every key
// byte at every place.
void BM_ErrorReplyAgainstARepeatingKey(benchmark::State& state) {
  run(state, std::string(kErrorReply, 'a'), std::string(163, 'a') + "b");
}
BENCHMARK(BM_ErrorReplyAgainstARepeatingKey)->Unit(benchmark::kMicrosecond);

void BM_TranscriptOf40000Characters(benchmark::State& state) {
  const std::string key = project_key();
  run(state, prose(40'000 - 300) + forms_of(key).substr(0, 300), key);
}
BENCHMARK(BM_TranscriptOf40000Characters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
