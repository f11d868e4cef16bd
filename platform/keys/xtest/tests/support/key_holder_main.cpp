// Holds keys through the XTest layer until a signal ends the process, as the program would if it
// were stopped in the middle of a push-to-talk hold. "busy" keeps its main thread spinning.
// Usage: quorvane_key_holder idle|busy KEY...   (KEY: a character, or "Shift", "F15")
// With QUORVANE_KEY_RECORD set it keeps the record of its keys in that file, as the program does.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "keys/xtest/xtest_keyboard.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (auto installed = keys::xtest::release_held_keys_on_signals(); !installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  if (const char* record = std::getenv("QUORVANE_KEY_RECORD")) {
    if (auto kept = keys::xtest::keep_key_record(record); !kept) {
      std::fprintf(stderr, "%s\n", kept.error().c_str());
    }
  }
  auto connection = keys::xtest::make_xtest_keyboard()->open();
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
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
