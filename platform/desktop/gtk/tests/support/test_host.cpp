/*
 * Records everything the backend reports into the TestHost's public vectors and answers page
 * calls, either holding a reply for the test or passing it to on_call and then defaulting it to
 * null. run_until and run_for drive the backend's loop with two GLib timeouts that share a stack
 * Watch: a 10 ms poll that quits with 0 once `done` holds, and a one-shot deadline that quits with
 * 124.
 */
#include "test_host.hpp"

#include <glib.h>

#include <algorithm>

namespace desktop::testing {

void TestHost::on_page_call(std::string_view window_label, std::string command, Json args,
                            Reply reply) {
  PageCall call{std::string(window_label), std::move(command), std::move(args)};
  // Copied, not moved: `call` is still read below for sequence and on_call.
  calls.push_back(call);
  sequence.push_back("call " + call.window + " " + call.command);
  // A held command skips on_call entirely; its reply stays open until the test answers an entry of
  // `held`.
  if (std::find(held_commands.begin(), held_commands.end(), call.command) != held_commands.end()) {
    held.push_back(std::move(reply));
    return;
  }
  if (on_call) on_call(call, reply);
  // A call left unanswered by on_call, or with no on_call set, gets null so the page is never left
  // waiting.
  if (!reply.done()) reply.resolve(nullptr);
}

void TestHost::on_page_loaded(std::string_view window_label) {
  sequence.push_back("load " + std::string(window_label));
}

void TestHost::on_window_event(std::string_view window_label, WindowEvent& event) {
  window_events.emplace_back(std::string(window_label), event.kind);
  if (on_window) on_window(window_label, event);
}

std::optional<AssetAnswer> TestHost::on_asset_request(std::string_view path) {
  asset_requests.emplace_back(path);
  // `assets` uses std::less<>, so a string_view key is looked up without building a string.
  auto it = assets.find(path);
  if (it == assets.end()) return std::nullopt;
  return it->second;
}

std::vector<PageCall> TestHost::calls_of(std::string_view command) const {
  std::vector<PageCall> found;
  for (const auto& call : calls) {
    if (call.command == command) found.push_back(call);
  }
  return found;
}

namespace {

struct Watch {
  Backend* backend;
  const std::function<bool()>* done;
  bool met = false;
  bool deadline_passed = false;
};

}  // namespace

bool run_until(Backend& backend, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  // Returns at once, without running the loop, if `done` already holds.
  if (done()) return true;
  // `watch` lives in this frame; both sources are removed before returning, so no callback can
  // reach it afterwards.
  Watch watch{&backend, &done};
  const guint poll = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        // `met` stops a second quit if the poll fires again before the loop stops.
        if (!w->met && (*w->done)()) {
          w->met = true;
          w->backend->quit(0);
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  const guint deadline = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        w->deadline_passed = true;
        w->backend->quit(124);
        return G_SOURCE_REMOVE;
      },
      &watch);
  backend.run();
  g_source_remove(poll);
  // A fired deadline has already removed itself by returning G_SOURCE_REMOVE, so removing its id
  // again is skipped.
  if (!watch.deadline_passed) g_source_remove(deadline);
  return watch.met;
}

void run_for(Backend& backend, std::chrono::milliseconds time) {
  // The condition never holds, so the loop always ends by the deadline after `time`.
  run_until(
      backend, [] { return false; }, time);
}

}  // namespace desktop::testing
