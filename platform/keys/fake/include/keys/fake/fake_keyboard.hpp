#pragma once
// A key-simulation layer for tests: it presses nothing and writes every call to a journal
// ("open", "press Control", "release Control", "click Return", "type hello", "close"). Failures
// can be scripted per key name.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keys/key_guard.hpp"
#include "keys/keyboard.hpp"

namespace keys::fake {

using Journal = std::function<void(const std::string& entry)>;

class FakeKeyboard : public Keyboard, public std::enable_shared_from_this<FakeKeyboard> {
 public:
  static std::shared_ptr<FakeKeyboard> create();

  void set_journal(Journal journal);
  void fail_open(std::string description);
  // A press of the key with this name (key_name) fails with `description`.
  void fail_press(std::string key, std::string description);
  // The call whose journal entry is `entry` ("release Shift", "click Return", "type hi") fails
  // with `description`; a release that fails leaves the key down.
  void fail_call(std::string entry, std::string description);
  // Keys pressed and not yet released, across connections still open.
  std::vector<std::string> held() const;
  std::vector<std::string> calls() const;

  base::Result<std::unique_ptr<Connection>> open() override;

  // Called by the connections.
  void record(const std::string& entry);
  std::optional<std::string> press_failure(const std::string& key) const;
  std::optional<std::string> call_failure(const std::string& entry) const;
  void hold(const std::string& key, bool down);

 private:
  FakeKeyboard() = default;
  mutable std::mutex mutex_;
  Journal journal_;
  std::optional<std::string> open_error_;
  std::vector<std::pair<std::string, std::string>> press_errors_;
  std::vector<std::pair<std::string, std::string>> call_errors_;
  std::multiset<std::string> held_;
  std::vector<std::string> calls_;
};

// A stand-in for the game-shortcut guard: the keys are pressed in order on a connection of
// `keyboard`; the guard releases them in reverse order and then closes the connection.
HoldShortcut hold_shortcut_on(std::shared_ptr<FakeKeyboard> keyboard);

}  // namespace keys::fake
