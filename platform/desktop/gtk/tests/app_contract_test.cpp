// The framework through the real backend: an application built with AppBuilder whose two pages
// call commands and framework operations and receive events, as the program uses it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/app.hpp"
#include "desktop/gtk_backend.hpp"

namespace desktop {
namespace {

constexpr const char* kMain = "main";
constexpr const char* kPopup = "translation-popup";
// Quotes, a backslash, a script end tag, a line break, non-ASCII and a template placeholder, to
// show a rejection text comes back to the page unchanged.
const std::string kAwkwardText = "Say \"no\" \\ to </script>\n\u00e9\u4e2d 'it' ${x} “q”";

// The inline script would set inlineRan unless the Content-Security-Policy header (script-src
// 'self') is applied; the same-origin module script still runs.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>contract</title>
<script>window.inlineRan = true;</script>
<script type="module" src="/contract.js"></script>
</head><body></body></html>)";

// Top-level await works because the page loads this as a module; it listens first, then reports
// the outcomes of a refused call, an echo, a framework operation under its grant and an unknown
// command.
constexpr const char* kScript = R"js(
const bridge = window.__desktop;
const view = new URLSearchParams(location.search).get("view") || "main";
const got = [];
await bridge.listen("tick", (payload) => got.push(payload));
await bridge.listen("finish", () => bridge.invoke("report", { kind: "events", got }));
const outcome = async (command, args) => {
  try { return { ok: true, value: await bridge.invoke(command, args) }; }
  catch (error) { return { ok: false, value: error }; }
};
await bridge.invoke("report", {
  kind: "ready", view, inlineRan: window.inlineRan === true,
  refuse: await outcome("refuse"),
  echo: await outcome("echo", { text: "\u00e9 </script>" }),
  version: await outcome("plugin:app|version"),
  unknown: await outcome("nope"),
});
)js";

AppContext contract_context() {
  AppContext context;
  context.product_name = "Contract";
  context.version = "1.0.9";
  context.identifier = "com.example.contract";
  context.scheme = "quorvane";
  WindowDefinition main;
  main.label = kMain;
  main.title = "Contract Main";
  main.url = "index.html";
  main.width = 320;
  main.height = 240;
  WindowDefinition popup;
  popup.label = kPopup;
  popup.title = "Contract Popup";
  popup.url = "index.html?view=popup";
  popup.width = 240;
  popup.height = 70;
  popup.resizable = false;
  popup.visible = false;
  popup.focus = false;
  popup.focusable = false;
  context.windows = {main, popup};
  // Only these two paths are served; any other request is answered as missing.
  context.assets = [](std::string_view path) -> std::optional<AssetAnswer> {
    if (path == "/index.html") {
      return AssetAnswer{"text/html", kPage, {{"Content-Security-Policy", "script-src 'self'"}}};
    }
    if (path == "/contract.js") return AssetAnswer{"text/javascript", kScript, {}};
    return std::nullopt;
  };
  // Both windows may use the event operations, but app:version is granted to the main window
  // alone, so the popup's version call is refused.
  for (const char* op : {"event:listen", "event:unlisten", "event:emit", "event:emit_to"}) {
    context.grants.operations[op] = {kMain, kPopup};
  }
  context.grants.operations["app:version"] = {kMain};
  return context;
}

// Shared between the handler on the main thread and the watchdog thread, so every access holds the
// mutex.
struct Reports {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::map<std::string, Json> ready, events;
};

TEST(GtkAppContract, PagesCallCommandsUnderTheirGrantsAndReceiveEventsInOrder) {
  auto reports = std::make_shared<Reports>();
  // A payload that would run code if spliced into script text instead of passed to the page as
  // data.
  const Json tricky = Json::parse(R"({"text":"'); window.hacked = true; ('"})");
  AppBuilder builder(make_gtk_backend());
  builder.invoke_handler([reports, tricky](App& app, Invocation& call) {
    if (call.command == "refuse") {
      call.reply.reject(kAwkwardText);
      return true;
    }
    if (call.command == "echo") {
      call.reply.resolve(call.args);
      return true;
    }
    if (call.command != "report") return false;
    call.reply.resolve(nullptr);
    std::lock_guard lock(reports->mutex);
    if (call.args["kind"] == "ready") {
      reports->ready[call.window_label] = call.args;
      // Both pages have awaited their listen calls before reporting ready, so once two reports are
      // in, every emitted event has a listener.
      if (reports->ready.size() == 2) {
        // Broadcasts reach both pages, the targeted one only the main page, all in order.
        (void)app.emit("tick", 1);
        (void)app.emit_to(kMain, "tick", "main only");
        (void)app.emit("tick", tricky);
        (void)app.emit("tick", nullptr);
        (void)app.emit("finish", nullptr);
      }
    } else {
      reports->events[call.window_label] = call.args["got"];
      // Exit code 7 shows the run ended after both event reports, apart from the watchdog's 124.
      if (reports->events.size() == 2) app.exit(7);
    }
    return true;
  });
  builder.setup([reports](App& app) -> base::Status {
    // Never wait forever on a page that does not answer.
    app.runtime().spawn_blocking([app, reports] {
      std::unique_lock lock(reports->mutex);
      // Waits up to 30 s for done; if it is still false by then, the run ends with 124.
      if (!reports->finished.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return reports->done; })) {
        app.exit(124);
      }
    });
    return {};
  });
  auto app = builder.build(contract_context());
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(app->run(), 7);
  {
    std::lock_guard lock(reports->mutex);
    // Setting done after run returns releases the watchdog, so it does not exit an app that
    // already finished.
    reports->done = true;
  }
  reports->finished.notify_all();

  std::lock_guard lock(reports->mutex);
  ASSERT_EQ(reports->ready.size(), 2u);
  for (const auto& [label, report] : reports->ready) {
    SCOPED_TRACE(label);
    EXPECT_EQ(report["view"], label == kMain ? "main" : "popup");
    EXPECT_FALSE(report["inlineRan"].get<bool>());
    EXPECT_EQ(report["refuse"], Json({{"ok", false}, {"value", kAwkwardText}}));
    EXPECT_EQ(report["echo"], Json({{"ok", true}, {"value", {{"text", "é </script>"}}}}));
    EXPECT_EQ(report["unknown"],
              Json({{"ok", false}, {"value", command_not_found_message("nope")}}));
    if (label == kMain) {
      EXPECT_EQ(report["version"], Json({{"ok", true}, {"value", "1.0.9"}}));
    } else {
      EXPECT_EQ(report["version"],
                Json({{"ok", false}, {"value", not_allowed_message("app:version", kPopup)}}));
    }
  }
  // The main page receives the targeted "main only" second, between the broadcasts, and the popup
  // never sees it.
  EXPECT_EQ(reports->events[kMain], Json::array({1, "main only", tricky, nullptr}));
  EXPECT_EQ(reports->events[kPopup], Json::array({1, tricky, nullptr}));
}

}  // namespace
}  // namespace desktop
