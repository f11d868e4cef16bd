// Typing throughput and correctness under the German layout: the key layer's type() beside
// xdotool's `type` (its default settings) on the same display, the same 200-character text and
// the same receiving window, and the layer once more with the record of held keys that the
// program keeps. Prints characters per second and whether each output equals the input. Runs on a
// private display (bench/typing.sh).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "key_recorder.hpp"
#include "keys/xtest/xtest_keyboard.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// 200 characters: German text with its umlauts and ß, ASCII punctuation (several on AltGr under
// this layout), other Latin letters, Cyrillic and two emoji.
std::string mixed_text() {
  const std::string pieces[] = {
      "Gr\u00FC\u00DFe aus M\u00FCnchen! Wir spielen heute Abend um 20:00 (Server #3), ",
      "bringt Mut & gute Laune mit; Fragen? -> @team ~ [Plan] {A|B} = 50% / 2 * 3 + 1. ",
      "Caf\u00E9 ni\u00F1o fa\u00E7ade \u0160koda, \u043F\u0440\u0438\u0432\u0435\u0442 "
      "\u0434\u0440\u0443\u0437\u044C\u044F \U0001F600\U0001F44D \u00C4rger? Nein: \u00D6l und "
      "\u00DCbung, gg wp 'Quote' \"Zitat\" \\ $5 \u20AC7 ^x `y` ende."};
  std::string all;
  for (const auto& piece : pieces) all += piece;
  // Cut at 200 scalar values.
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < all.size() && count < 200; ++count) {
    std::size_t length = 1;
    const auto byte = static_cast<unsigned char>(all[i]);
    if (byte >= 0xF0)
      length = 4;
    else if (byte >= 0xE0)
      length = 3;
    else if (byte >= 0xC0)
      length = 2;
    out += all.substr(i, length);
    i += length;
  }
  return out;
}

std::size_t scalar_count(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

struct Outcome {
  double seconds = 0;
  std::string received;
};

Outcome type_with_layer(const std::string& text) {
  keys::testing::KeyRecorder recorder;
  auto connection = keys::xtest::make_xtest_keyboard()->open();
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return {};
  }
  const auto start = Clock::now();
  if (auto typed = (*connection)->type(text); !typed) {
    std::fprintf(stderr, "type failed: %s\n", typed.error().c_str());
  }
  (void)(*connection)->click(keys::Key{keys::NamedKey::Return});
  const auto events = recorder.wait_for_release("Return", std::chrono::seconds(60));
  const auto end = Clock::now();
  return {std::chrono::duration<double>(end - start).count(), keys::testing::typed_text(events)};
}

Outcome type_with_xdotool(const std::string& text) {
  keys::testing::KeyRecorder recorder;
  auto connection = keys::xtest::make_xtest_keyboard()->open();
  if (!connection) return {};
  const auto start = Clock::now();
  std::string program = "xdotool", command = "type", separator = "--", argument = text;
  char* argv[] = {program.data(), command.data(), separator.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "xdotool not found\n");
    return {};
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Return after xdotool has finished marks the end of what it typed.
  (void)(*connection)->click(keys::Key{keys::NamedKey::Return});
  const auto events = recorder.wait_for_release("Return", std::chrono::seconds(60));
  const auto end = Clock::now();
  return {std::chrono::duration<double>(end - start).count(), keys::testing::typed_text(events)};
}

void report(const char* name, const std::string& text, const Outcome& outcome) {
  const double rate =
      outcome.seconds > 0 ? static_cast<double>(scalar_count(text)) / outcome.seconds : 0;
  std::size_t first_difference = 0;
  while (first_difference < text.size() && first_difference < outcome.received.size() &&
         text[first_difference] == outcome.received[first_difference]) {
    ++first_difference;
  }
  const bool exact = outcome.received == text;
  std::printf("%-8s %7.1f chars/s  %6.3f s  %s", name, rate, outcome.seconds,
              exact ? "exact" : "DIFFERS");
  if (!exact) {
    std::printf(" (received %zu of %zu characters; first difference at byte %zu)",
                scalar_count(outcome.received), scalar_count(text), first_difference);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string text = mixed_text();
  std::printf("typing %zu characters under the de layout, %d rounds\n", scalar_count(text), rounds);
  bool ours_exact = true;
  for (int round = 0; round < rounds; ++round) {
    const Outcome ours = type_with_layer(text);
    report("ours", text, ours);
    ours_exact = ours_exact && ours.received == text;
    report("xdotool", text, type_with_xdotool(text));
  }
  // The same again with the record of held keys kept, as the program keeps it.
  std::string folder_pattern = "/tmp/typing-probe-XXXXXX";
  if (const char* folder = mkdtemp(folder_pattern.data())) {
    const std::string record = std::string(folder) + "/held-keys";
    if (auto kept = keys::xtest::keep_key_record(record); !kept) {
      std::fprintf(stderr, "%s\n", kept.error().c_str());
    }
    for (int round = 0; round < rounds; ++round) {
      const Outcome recorded = type_with_layer(text);
      report("recorded", text, recorded);
      ours_exact = ours_exact && recorded.received == text;
    }
    rmdir(folder);
  }
  return ours_exact ? 0 : 1;
}
