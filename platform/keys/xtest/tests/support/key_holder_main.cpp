// Holds keys through the XTest layer until a signal ends the process, as the program would if it
// were stopped in the middle of a push-to-talk hold. "busy" keeps its main thread spinning.
// "type" keeps two threads at work until the signal: one types long texts of characters the
// layout lacks, the other presses and releases remapped keys.
// Usage: quorvane_key_holder idle|busy KEY...   (KEY: a character, or "Shift", "F15"; "plain"
//        first: the keys are pressed as plain keys, with Caps Lock off)
//        quorvane_key_holder type
// With QUORVANE_KEY_RECORD set it keeps the record of its keys in that file, as the program does.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "key_recorder.hpp"
#include "keys/xtest/xtest_keyboard.hpp"

namespace {

void type_until_stopped(keys::Connection& connection) {
  // Distinct characters, many times the free keycodes, with a few of the layout's own between.
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c)
    text += keys::testing::utf8(c) + (c % 50 == 0 ? "a " : "");
  for (;;) {
    if (!connection.type(text).ok()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void press_until_stopped(keys::Connection& connection) {
  const keys::Key keys[] = {keys::Key{U'\u00F8'}, keys::Key{keys::NamedKey::F15},
                            keys::Key{U'\u0142'}};
  for (;;) {
    for (const auto& key : keys) {
      if (!connection.press(key).ok()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      (void)connection.release(key);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (auto installed = keys::xtest::release_held_keys_on_signals(); !installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  if (const char* record = std::getenv("QUORVANE_KEY_RECORD")) {
    if (auto kept = keys::xtest::keep_key_record(record); !kept) {
      std::fprintf(stderr, "%s\n", kept.error().c_str());
    }
  }
  auto keyboard = keys::xtest::make_xtest_keyboard();
  if (std::strcmp(argv[1], "type") == 0) {
    auto typing = keyboard->open();
    auto pressing = keyboard->open();
    if (!typing || !pressing) return 1;
    std::thread([&] { type_until_stopped(**typing); }).detach();
    std::thread([&] { press_until_stopped(**pressing); }).detach();
    std::printf("typing\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (argc < 3) return 2;
  auto connection = keyboard->open();
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return 1;
  }
  int first = 2;
  if (std::strcmp(argv[2], "plain") == 0) {
    if (auto plain = (*connection)->begin_plain_keys(); !plain) {
      std::fprintf(stderr, "%s\n", plain.error().c_str());
      return 1;
    }
    ++first;
  }
  for (int i = first; i < argc; ++i) {
    const std::string name = argv[i];
    keys::Key key{static_cast<char32_t>(static_cast<unsigned char>(name[0]))};
    if (name == "Shift") key = keys::Key{keys::NamedKey::Shift};
    if (name == "F15") key = keys::Key{keys::NamedKey::F15};
    if (name == "e-acute") key = keys::Key{U'\u00E9'};
    if (auto pressed = (*connection)->press(key); !pressed) {
      std::fprintf(stderr, "%s\n", pressed.error().c_str());
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);
  const bool busy = std::strcmp(argv[1], "busy") == 0;
  std::atomic<unsigned long> spins{0};
  for (;;) {
    if (busy) {
      spins.fetch_add(1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}
