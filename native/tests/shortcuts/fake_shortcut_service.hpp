/*
 * An in-memory GlobalShortcutService for tests. `registered` holds what it has registered, `taken`
 * lists shortcuts that registration must refuse, and `unregister_failure`, when set, makes
 * unregistration fail. Every attempt is logged in `calls` before it is checked, so tests can see
 * how far a batch got.
 */
#pragma once
// A shortcut service that keeps its registry in memory, with shortcuts that "another
// application" holds and an unregistration that can be made to fail.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shortcut_service.hpp"

namespace quorvane::testing {

class FakeShortcutService : public desktop::GlobalShortcutService {
 public:
  // Stops at the first duplicate or taken shortcut. Shortcuts registered earlier in the same batch
  // stay registered.
  base::Status register_all(const std::vector<desktop::Shortcut>& shortcuts) override {
    for (const auto& shortcut : shortcuts) {
      calls.push_back("register " + shortcut.to_string());
      if (is_registered(shortcut))
        return base::fail(shortcut.to_string() + " is already registered.");
      if (std::find(taken.begin(), taken.end(), shortcut) != taken.end()) {
        return base::fail(shortcut.to_string() + " is already taken by another application.");
      }
      registered.push_back(shortcut);
    }
    return {};
  }

  // A set `unregister_failure` fails on the first shortcut before anything is removed. A shortcut
  // that is not registered also ends the batch.
  base::Status unregister_all(const std::vector<desktop::Shortcut>& shortcuts) override {
    for (const auto& shortcut : shortcuts) {
      calls.push_back("unregister " + shortcut.to_string());
      if (unregister_failure) return base::fail(*unregister_failure);
      const auto it = std::find(registered.begin(), registered.end(), shortcut);
      if (it == registered.end()) return base::fail(shortcut.to_string() + " is not registered.");
      registered.erase(it);
    }
    return {};
  }

  bool is_registered(const desktop::Shortcut& shortcut) const override {
    return std::find(registered.begin(), registered.end(), shortcut) != registered.end();
  }

  std::vector<desktop::Shortcut> registered;
  std::vector<desktop::Shortcut> taken;
  std::optional<std::string> unregister_failure;
  // Entries such as "register X" or "unregister X", in call order, including attempts that failed.
  std::vector<std::string> calls;
};

}  // namespace quorvane::testing
