// The bulk conversions of a take, on one minute of 48 kHz stereo audio: encode_wav of the whole
// take, the WAV built 20 ms at a time as a hold delivers it, and the decoding of speech.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/wav_builder.hpp"
#include "audio/wav_encoder.hpp"
#include "openai/openai_replies.hpp"

namespace {

constexpr double kSeconds = 60.0;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::size_t kSamples = static_cast<std::size_t>(kSeconds) * kRate * kChannels;

std::vector<float> take() {
  std::vector<float> samples(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    samples[i] = 0.8f * std::sin(static_cast<float>(i) * 0.0131f);
  }
  return samples;
}

std::string pcm_bytes() {
  std::string bytes(kSamples * 2, '\0');
  for (std::size_t i = 0; i < kSamples; ++i) {
    const auto s =
        static_cast<std::uint16_t>(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
    bytes[2 * i] = static_cast<char>(s & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s >> 8);
  }
  return bytes;
}

void realtime_factor(benchmark::State& state) {
  // Iterations × 60 s of audio ÷ elapsed time.
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodeWav(benchmark::State& state) {
  const std::vector<float> input = take();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> copy = input;  // encode_wav consumes its input
    state.ResumeTiming();
    auto wav = quorvane::encode_wav(std::move(copy), kChannels, kRate);
    benchmark::DoNotOptimize(wav);
  }
  realtime_factor(state);
}
BENCHMARK(BM_EncodeWav)->Unit(benchmark::kMillisecond);

// What the audio thread adds per block, summed over the take, and the release's finish.
void BM_BuildWavIn20msBlocks(benchmark::State& state) {
  const std::vector<float> input = take();
  const std::size_t block = kRate / 50 * kChannels;
  for (auto _ : state) {
    quorvane::WavBuilder builder(kChannels, kRate);
    for (std::size_t at = 0; at < input.size(); at += block) {
      builder.add(std::span<const float>(input).subspan(at, std::min(block, input.size() - at)));
    }
    auto wav = builder.finish();
    benchmark::DoNotOptimize(wav);
  }
  realtime_factor(state);
}
BENCHMARK(BM_BuildWavIn20msBlocks)->Unit(benchmark::kMillisecond);

void BM_DecodeSpeechPcm(benchmark::State& state) {
  const std::string input = pcm_bytes();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = input;
    state.ResumeTiming();
    auto audio = quorvane::decode_speech_pcm(std::move(copy));
    benchmark::DoNotOptimize(audio);
  }
  realtime_factor(state);
}
BENCHMARK(BM_DecodeSpeechPcm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
