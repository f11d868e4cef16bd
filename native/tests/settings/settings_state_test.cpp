/*
 * Checks the shared settings record behind SettingsState. A snapshot is empty until the one
 * allowed initialization and always returns a copy, replace_settings changes the record
 * afterwards, and any exception thrown inside with_lock leaves the state unavailable to each entry
 * point tried here.
 */
#include "settings/settings_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using quorvane::AppSettings;
using quorvane::default_settings;
using quorvane::SettingsState;

AppSettings named(std::string game) {
  AppSettings settings = default_settings();
  settings.gameName = std::move(game);
  return settings;
}

TEST(SettingsState, AbsentUntilInitializedThenCopies) {
  SettingsState state;
  auto before = quorvane::settings_snapshot(state);
  ASSERT_TRUE(before.ok());
  // Before initialization the snapshot call succeeds but holds no value, so absence is not an
  // error.
  EXPECT_FALSE(before->has_value());

  ASSERT_TRUE(quorvane::initialize_settings_state(state, named("first")).ok());
  auto snapshot = quorvane::settings_snapshot(state);
  ASSERT_TRUE(snapshot.ok() && snapshot->has_value());
  EXPECT_EQ((*snapshot)->gameName, "first");

  (*snapshot)->gameName = "changed copy";
  EXPECT_EQ((*quorvane::settings_snapshot(state))->gameName, "first");
}

TEST(SettingsState, SecondInitializationKeepsTheFirstRecord) {
  SettingsState state;
  ASSERT_TRUE(quorvane::initialize_settings_state(state, named("first")).ok());
  const auto again = quorvane::initialize_settings_state(state, named("second"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Settings have already been initialized.");
  EXPECT_EQ((*quorvane::settings_snapshot(state))->gameName, "first");

  // Unlike a second initialization, replace_settings overwrites an existing record.
  ASSERT_TRUE(quorvane::replace_settings(state, named("replaced")).ok());
  EXPECT_EQ((*quorvane::settings_snapshot(state))->gameName, "replaced");
}

TEST(SettingsState, AFailureUnderTheLockPoisonsItForGood) {
  SettingsState state;
  // The exception must pass out of with_lock unchanged. After it, every entry point reports the
  // same unavailable message, and the second snapshot shows the state does not recover.
  EXPECT_THROW(state.with_lock([](std::optional<AppSettings>&) { throw std::bad_alloc(); }),
               std::bad_alloc);
  const std::string unavailable = "Settings are temporarily unavailable.";
  EXPECT_EQ(quorvane::settings_snapshot(state).error(), unavailable);
  EXPECT_EQ(quorvane::initialize_settings_state(state, named("x")).error(), unavailable);
  EXPECT_EQ(quorvane::replace_settings(state, named("x")).error(), unavailable);
  EXPECT_EQ(quorvane::settings_snapshot(state).error(), unavailable);
}

TEST(SettingsState, PoisonedAfterInitializationStaysUnavailable) {
  SettingsState state;
  ASSERT_TRUE(quorvane::initialize_settings_state(state, named("first")).ok());
  // The callback changes the record before throwing, so a half-made change is possible.
  // Initialization is then refused as unavailable, not as already initialized.
  EXPECT_ANY_THROW(state.with_lock([](std::optional<AppSettings>& value) {
    value->gameName = "half-done";
    throw std::runtime_error("interrupted");
  }));
  EXPECT_EQ(quorvane::initialize_settings_state(state, named("x")).error(),
            "Settings are temporarily unavailable.");
}

}  // namespace
