// The framework's contract, on the headless backend: commands, grants, events, setup, states,
// windows and the tray.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/headless.hpp"

namespace desktop {
namespace {

// These labels are shared by the context, the page calls and the expected messages.
constexpr const char* kMain = "main";
constexpr const char* kPopup = "translation-popup";
// Quotes, a backslash, a line break, a closing script tag and non-ASCII text: a rejection must
// arrive exactly as written.
const std::string kAwkwardText = "Say \"no\" \\ to </script>\n\u00e9\u4e2d 'it' ${x}";

// Main takes the default window settings, and the popup starts hidden and unfocusable. All four
// event operations are granted to both windows, but app:version is granted to main only, which the
// refusal cases below rely on.
AppContext two_window_context() {
  AppContext context;
  context.product_name = "Probe";
  context.version = "1.2.3";
  context.identifier = "com.example.probe";
  WindowDefinition main;
  main.label = kMain;
  WindowDefinition popup;
  popup.label = kPopup;
  popup.visible = false;
  popup.focus = false;
  popup.focusable = false;
  context.windows = {main, popup};
  for (const char* op : {"event:listen", "event:unlisten", "event:emit", "event:emit_to"}) {
    context.grants.operations[op] = {kMain, kPopup};
  }
  context.grants.operations["app:version"] = {kMain};
  return context;
}

// headless points at the backend that builder() moves into the AppBuilder, so it is set only after
// builder() runs; app stays empty until build succeeds.
struct Fixture : ::testing::Test {
  HeadlessBackend* headless = nullptr;
  std::optional<App> app;
  std::vector<std::string> setup_saw;

  // ASSERT_TRUE returns only from build, not from the calling test, so after a failed build app
  // stays empty and the test goes on.
  void build(AppBuilder builder, AppContext context = two_window_context()) {
    auto built = builder.build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error();
    app = *built;
  }

  AppBuilder builder() {
    auto backend = std::make_unique<HeadlessBackend>();
    headless = backend.get();
    AppBuilder result(std::move(backend));
    // Returning false leaves the command unhandled, and the framework answers it with
    // command_not_found_message; for 'nope' that is the first refusal case below.
    result.invoke_handler([](App& handle, Invocation& call) {
      if (call.command == "echo") {
        call.reply.resolve(call.args);
        return true;
      }
      if (call.command == "refuse") {
        call.reply.reject(kAwkwardText);
        return true;
      }
      if (call.command == "later") {
        // Replied from a worker, after the dispatcher returned.
        handle.runtime().spawn([reply = call.reply] { reply.resolve("done later"); });
        return true;
      }
      if (call.command == "ordered") {
        OrderedJson value = OrderedJson::object();
        value["zeta"] = 1;
        // Keys keep their insertion order (zeta before alpha, b before a), and the lone 0xff byte
        // is written as U+FFFD.
        value["alpha"] = OrderedJson::object({{"b", true}, {"a", "\xff"}});
        call.reply.resolve(value);
        return true;
      }
      if (call.command == "ordered_text") {
        call.reply.resolve(JsonText::verbatim(R"({"version":1,"chatHotkey":"F8"})"));
        return true;
      }
      // The exception becomes a rejection that carries its what() text, as the throws case
      // expects.
      if (call.command == "throws") throw std::runtime_error("The command broke.");
      return false;
    });
    return result;
  }

  // Setup and window creation wait for the loop to start, so start_loop must follow build.
  void start() {
    build(builder());
    headless->start_loop();
  }
};

using AppContract = Fixture;

TEST_F(AppContract, CommandsReplyAndRejectByteExact) {
  start();
  // The awkward text must come back identical both inside a resolved object and as a bare
  // rejection string from the popup.
  auto echoed = headless->invoke(kMain, "echo", {{"text", kAwkwardText}});
  ASSERT_TRUE(echoed);
  EXPECT_TRUE(echoed->ok);
  EXPECT_EQ(echoed->value, Json({{"text", kAwkwardText}}));

  auto refused = headless->invoke(kPopup, "refuse");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  ASSERT_TRUE(refused->value.is_string());
  EXPECT_EQ(refused->value.get<std::string>(), kAwkwardText);

  auto later = headless->invoke(kMain, "later");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->value, "done later");

  auto thrown = headless->invoke(kMain, "throws");
  ASSERT_TRUE(thrown);
  EXPECT_FALSE(thrown->ok);
  EXPECT_EQ(thrown->value, "The command broke.");
}

TEST_F(AppContract, UnknownAndDeniedOperationsAreRefused) {
  start();
  struct Case {
    const char* window;
    const char* command;
    bool ok;
    std::string value;
  };
  // A page call plugin:X|Y is checked against the grant X:Y first, so app:name and nothing:here
  // are denied rather than not found. plugin:broken has no '|' and is reported as not found.
  const Case cases[] = {
      {kMain, "nope", false, command_not_found_message("nope")},
      {kMain, "plugin:app|version", true, "1.2.3"},
      {kPopup, "plugin:app|version", false, not_allowed_message("app:version", kPopup)},
      {kMain, "plugin:app|name", false, not_allowed_message("app:name", kMain)},
      {kMain, "plugin:nothing|here", false, not_allowed_message("nothing:here", kMain)},
      {kMain, "plugin:event|nothing", false, not_allowed_message("event:nothing", kMain)},
      {kMain, "plugin:broken", false, command_not_found_message("plugin:broken")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    auto reply = headless->invoke(c.window, c.command);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok);
    EXPECT_EQ(reply->value, c.value);
  }
}

// opener:open_url passes the grant check, but no plugin named opener is registered, so the reply
// is not found rather than not allowed.
TEST_F(AppContract, GrantedOperationOfAMissingPluginIsNotFound) {
  auto context = two_window_context();
  context.grants.operations["opener:open_url"] = {kMain};
  build(builder(), context);
  headless->start_loop();
  auto reply = headless->invoke(kMain, "plugin:opener|open_url", {{"url", "https://a.example"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value, command_not_found_message("plugin:opener|open_url"));
}

TEST_F(AppContract, ArgumentsMustBeAnObject) {
  start();
  // An array is refused with the argument name args, while a null argument value reaches the
  // handler as an empty object.
  auto reply = headless->invoke(kMain, "echo", Json::array({1, 2}));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, invalid_args_message("echo", "args", "the arguments must be an object"));
  auto empty = headless->invoke(kMain, "echo", Json());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, Json::object());
}

std::vector<std::string> names(const std::vector<DeliveredEvent>& events) {
  std::vector<std::string> result;
  // Renders each delivery as event=payload, for example a=1 or b="two", so whole sequences compare
  // as strings.
  for (const auto& e : events) result.push_back(e.event + "=" + e.payload.dump());
  return result;
}

TEST_F(AppContract, EventsReachEveryWindowInOrder) {
  start();
  for (const char* label : {kMain, kPopup}) {
    ASSERT_TRUE(headless->subscribe(label, "a").ok());
    ASSERT_TRUE(headless->subscribe(label, "b").ok());
  }
  std::vector<Json> native;
  app->listen("a", [&](const Json& payload) { native.push_back(payload); });

  ASSERT_TRUE(app->emit("a", 1).ok());
  // From another thread, while the main loop is not draining: still queued in order.
  std::thread([&] {
    ASSERT_TRUE(app->emit("b", "two").ok());
    ASSERT_TRUE(app->emit("a", Json{{"n", 3}}).ok());
  }).join();
  ASSERT_TRUE(app->emit("c", 4).ok());  // nobody subscribed
  headless->pump();

  // Nothing arrives before pump(). After it, both windows get the three subscribed events in emit
  // order across both threads, and the native listener sees only the a payloads 1 and {"n":3}.
  const std::vector<std::string> expected = {"a=1", "b=\"two\"", "a={\"n\":3}"};
  EXPECT_EQ(names(headless->events(kMain)), expected);
  EXPECT_EQ(names(headless->events(kPopup)), expected);
  EXPECT_EQ(native, (std::vector<Json>{1, Json{{"n", 3}}}));
}

TEST_F(AppContract, PayloadsAndRepliesKeepTheKeyOrderTheyWereWrittenIn) {
  start();
  for (const char* label : {kMain, kPopup}) ASSERT_TRUE(headless->subscribe(label, "e").ok());
  std::vector<Json> native;
  app->listen("e", [&](const Json& payload) { native.push_back(payload); });
  OrderedJson status = OrderedJson::object();
  status["phase"] = "error";
  status["message"] = "Bad \xff byte";
  status["mode"] = nullptr;
  ASSERT_TRUE(app->emit("e", status).ok());
  ASSERT_TRUE(
      app->emit_to(kPopup, "e", JsonText::verbatim(R"({"z":[1,{"y":0,"x":0}],"a":2})")).ok());
  ASSERT_TRUE(app->emit("e", Json{{"z", 1}, {"a", 2}}).ok());  // a Json object is sorted
  headless->pump();

  // The ordered status keeps phase, message and mode in that order, with the 0xff byte replaced.
  // Main lacks the verbatim text because emit_to sent it to the popup alone, and the sorted Json
  // object arrives as a then z.
  const std::string status_text =
      "{\"phase\":\"error\",\"message\":\"Bad \uFFFD byte\",\"mode\":null}";
  std::vector<std::string> main_texts, popup_texts;
  for (const auto& e : headless->events(kMain)) main_texts.push_back(e.payload_text);
  for (const auto& e : headless->events(kPopup)) popup_texts.push_back(e.payload_text);
  EXPECT_EQ(main_texts, (std::vector<std::string>{status_text, R"({"a":2,"z":1})"}));
  EXPECT_EQ(popup_texts, (std::vector<std::string>{status_text, R"({"z":[1,{"y":0,"x":0}],"a":2})",
                                                   R"({"a":2,"z":1})"}));
  // The native listener also receives the emit_to payload, so it holds all three.
  ASSERT_EQ(native.size(), 3u);
  EXPECT_EQ(native[0], Json::parse(status_text));

  auto ordered = headless->invoke(kMain, "ordered");
  ASSERT_TRUE(ordered && ordered->ok);
  EXPECT_EQ(ordered->value_text, "{\"zeta\":1,\"alpha\":{\"b\":true,\"a\":\"\uFFFD\"}}");
  auto text = headless->invoke(kMain, "ordered_text");
  ASSERT_TRUE(text && text->ok);
  // value_text is the exact text that was sent, and value is its parse.
  EXPECT_EQ(text->value_text, R"({"version":1,"chatHotkey":"F8"})");
  EXPECT_EQ(text->value, Json({{"version", 1}, {"chatHotkey", "F8"}}));
}

TEST_F(AppContract, OnlyOneValidJsonValueIsTakenAsText) {
  // Each bad text is empty, unfinished, followed by more text, two values, or a string holding an
  // invalid UTF-8 byte, and each one must throw.
  for (const char* bad : {"", "{\"a\":1", "1,\"error\":2", "\"\xff\"", "{} {}", "{\"a\":1}x"}) {
    EXPECT_THROW((void)JsonText::verbatim(bad), std::invalid_argument) << bad;
  }
  // Accepted text is kept byte for byte, surrounding spaces included.
  EXPECT_EQ(JsonText::verbatim(" [1, \"\u00e9\"] ").text(), " [1, \"\u00e9\"] ");
}

TEST_F(AppContract, EmitToReachesOneLabelOnly) {
  start();
  for (const char* label : {kMain, kPopup}) ASSERT_TRUE(headless->subscribe(label, "popup").ok());
  int native_calls = 0;
  app->listen("popup", [&](const Json&) { ++native_calls; });
  // emit_to leaves main's page untouched, yet the native listener still runs once.
  ASSERT_TRUE(app->emit_to(kPopup, "popup", "hello").ok());
  headless->pump();
  EXPECT_TRUE(headless->events(kMain).empty());
  EXPECT_EQ(names(headless->events(kPopup)), std::vector<std::string>{"popup=\"hello\""});
  EXPECT_EQ(native_calls, 1);
}

TEST_F(AppContract, PagesEmitAndUnsubscribe) {
  start();
  auto id = headless->subscribe(kMain, "ping");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(headless->subscribe(kPopup, "ping").ok());

  // The popup targets main alone, so the popup's own ping subscription receives nothing.
  auto emitted = headless->invoke(kPopup, "plugin:event|emit_to",
                                  {{"target", kMain}, {"event", "ping"}, {"payload", 7}});
  ASSERT_TRUE(emitted && emitted->ok);
  headless->pump();
  EXPECT_EQ(names(headless->events(kMain)), std::vector<std::string>{"ping=7"});
  EXPECT_TRUE(headless->events(kPopup).empty());

  // Another window cannot end main's subscription; main can.
  ASSERT_TRUE(headless->invoke(kPopup, "plugin:event|unlisten", {{"event", "ping"}, {"id", *id}}));
  // ASSERT_TRUE on these calls only checks that a reply arrived, not that it was ok. ping=8 still
  // reaching main shows that the popup's unlisten had no effect.
  ASSERT_TRUE(headless->invoke(kMain, "plugin:event|emit", {{"event", "ping"}, {"payload", 8}}));
  ASSERT_TRUE(headless->invoke(kMain, "plugin:event|unlisten", {{"event", "ping"}, {"id", *id}}));
  ASSERT_TRUE(headless->invoke(kMain, "plugin:event|emit", {{"event", "ping"}, {"payload", 9}}));
  headless->pump();
  EXPECT_EQ(names(headless->events(kMain)), (std::vector<std::string>{"ping=7", "ping=8"}));
  EXPECT_EQ(names(headless->events(kPopup)), (std::vector<std::string>{"ping=8", "ping=9"}));

  // A name with a space is refused for listen, just as it is for emit.
  auto bad = headless->invoke(kMain, "plugin:event|listen", {{"event", "no spaces"}});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
}

TEST_F(AppContract, SubscriptionsPerWindowAreCapped) {
  start();
  std::optional<std::uint64_t> last_id;
  std::string refusal;
  // Subscribes until the first refusal or 1000 tries; last_id holds the last id accepted before
  // the cap.
  for (int i = 0; i < 1000 && refusal.empty(); ++i) {
    auto id = headless->subscribe(kPopup, "spam");
    if (id) {
      last_id = *id;
    } else {
      refusal = id.error();
    }
  }
  EXPECT_EQ(refusal, "The window has too many event subscriptions.");
  // The other window is not affected, and a freed place can be taken again.
  EXPECT_TRUE(headless->subscribe(kMain, "spam").ok());
  ASSERT_TRUE(last_id);
  // Freeing that one place lets the popup subscribe once more.
  ASSERT_TRUE(
      headless->invoke(kPopup, "plugin:event|unlisten", {{"event", "spam"}, {"id", *last_id}}));
  EXPECT_TRUE(headless->subscribe(kPopup, "spam").ok());
}

TEST_F(AppContract, ARefusedNameIsNotSentBackWhole) {
  start();
  // The name is 100 ASCII bytes, a two-byte é, then a mebibyte of y. Both the plain command and
  // the plugin form must be answered in under 200 bytes.
  const std::string long_name = std::string(100, 'x') + "\xc3\xa9" + std::string(1 << 20, 'y');
  for (const std::string& command : {long_name, "plugin:" + long_name + "|op"}) {
    auto reply = headless->invoke(kMain, command);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_LT(reply->value.get<std::string>().size(), 200u);
  }
  // A name cut inside a character is cut before it.
  EXPECT_EQ(command_not_found_message(std::string(63, 'a') + "\xc3\xa9zz"),
            "Command " + std::string(63, 'a') + "… not found.");
}

TEST_F(AppContract, AReloadedPageLosesItsSubscriptions) {
  start();
  ASSERT_TRUE(headless->subscribe(kMain, "x").ok());
  // reload_page drops main's subscription, so the later emit reaches no page.
  headless->reload_page(kMain);
  ASSERT_TRUE(app->emit("x", 1).ok());
  headless->pump();
  EXPECT_TRUE(headless->events(kMain).empty());
}

TEST_F(AppContract, AFailedDeliveryIsDroppedForThatWindowOnly) {
  start();
  for (const char* label : {kMain, kPopup}) ASSERT_TRUE(headless->subscribe(label, "x").ok());
  // While the failure is set, main's deliveries are dropped and the popup's are not. Clearing it
  // with an empty message lets x=2 through.
  headless->fail_delivery(kMain, "The page is gone.");
  ASSERT_TRUE(app->emit("x", 1).ok());
  headless->pump();
  headless->fail_delivery(kMain, "");
  ASSERT_TRUE(app->emit("x", 2).ok());
  headless->pump();
  EXPECT_EQ(names(headless->events(kMain)), std::vector<std::string>{"x=2"});
  EXPECT_EQ(names(headless->events(kPopup)), (std::vector<std::string>{"x=1", "x=2"}));
}

TEST_F(AppContract, InvalidEventNamesAreRefused) {
  start();
  // Empty names, spaces, quotes and line breaks are refused by both emit and emit_to, while
  // letters joined by -, /, : and _ pass.
  for (const char* name : {"", "has space", "quote\"", "new\nline"}) {
    EXPECT_FALSE(app->emit(name, 1).ok()) << name;
    EXPECT_FALSE(app->emit_to(kMain, name, 1).ok()) << name;
  }
  EXPECT_TRUE(app->emit("app-status/x:y_z", 1).ok());
}

TEST_F(AppContract, TasksAndEventsFromOtherThreadsKeepTheirOrder) {
  start();
  ASSERT_TRUE(headless->subscribe(kMain, "step").ok());
  std::vector<std::string> seen;
  app->listen("step", [&](const Json& payload) { seen.push_back(payload.get<std::string>()); });
  // Both emits and the run_on_main task come from one thread into one queue, so after pump the
  // task falls between the two events.
  std::thread([&] {
    ASSERT_TRUE(app->emit("step", "one").ok());
    app->run_on_main([&] { seen.push_back("task"); });
    ASSERT_TRUE(app->emit("step", "two").ok());
  }).join();
  headless->pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "task", "two"}));
}

TEST_F(AppContract, SetupRunsOnceAfterTheWindowsInOrder) {
  int runs = 0;
  std::vector<std::string> labels;
  auto b = builder();
  // Setup sees both window labels and runs on the main thread, so the windows are created before
  // it.
  b.setup([&](App& handle) -> base::Status {
    ++runs;
    labels = handle.window_labels();
    EXPECT_TRUE(handle.on_main_thread());
    return {};
  });
  build(std::move(b));
  EXPECT_EQ(runs, 0);  // nothing before the loop starts
  EXPECT_TRUE(headless->window_labels().empty());
  headless->start_loop();
  // A second start_loop does not run setup again, so runs stays 1.
  headless->start_loop();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(labels, (std::vector<std::string>{kMain, kPopup}));
  auto main = headless->window(kMain);
  auto popup = headless->window(kPopup);
  ASSERT_TRUE(main && popup);
  // Main is visible and focused by default, and the popup stays hidden as its definition asks.
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(popup->visible);
}

TEST_F(AppContract, AFailingSetupEndsTheRunWithItsMessage) {
  auto b = builder();
  bool later_step_ran = false;
  b.setup([&](App& handle) -> base::Status {
    handle.run_on_main([&] { later_step_ran = true; });  // on the main thread: runs at once
    return base::fail("Could not load the settings.");
  });
  build(std::move(b));
  ::testing::internal::CaptureStderr();
  // run() returns 101 and prints the setup failure on stderr. The task queued from setup has
  // already run, and page calls after the failed run are refused.
  int code = app->run();
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(stderr_text,
            "Failed to setup app: error encountered during setup hook: Could not load the "
            "settings.\n");
  EXPECT_TRUE(later_step_ran);
  auto after = headless->invoke(kMain, "echo");
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->ok);
}

TEST_F(AppContract, RunEndsWithTheExitCode) {
  auto b = builder();
  b.setup([](App& handle) -> base::Status {
    // exit(7) from another thread ends run() with that code.
    std::thread([handle] { handle.exit(7); }).detach();
    return {};
  });
  build(std::move(b));
  EXPECT_EQ(app->run(), 7);
  // The loop is gone: work for it fails instead of waiting forever.
  EXPECT_FALSE(app->emit("x", 1).ok());
  base::Status shown;
  std::thread([&] { shown = app->window(kMain)->show(); }).join();
  EXPECT_FALSE(shown.ok());
}

struct Counter {
  int value = 0;
};
struct Name {
  std::string text;
};

TEST_F(AppContract, StatesAreOnePerTypeAndTheFirstStays) {
  auto b = builder();
  // Both values have the same type, so the second manage is ignored and the value stays 1.
  b.manage(std::make_shared<Counter>(Counter{1}));
  b.manage(std::make_shared<Counter>(Counter{2}));
  build(std::move(b));
  ASSERT_TRUE(app->state<Counter>());
  EXPECT_EQ(app->state<Counter>()->value, 1);
  EXPECT_EQ(app->state<Name>(), nullptr);
  app->manage(std::make_shared<Name>(Name{"n"}));
  // A copy of the handle finds the states managed through the original.
  App clone = *app;
  EXPECT_EQ(clone.state<Name>()->text, "n");
}

TEST_F(AppContract, WindowOperationsFromAnotherThreadRunOnTheMainLoop) {
  start();
  auto popup = app->window(kPopup);
  ASSERT_TRUE(popup);
  // An unknown label gives an empty handle.
  EXPECT_FALSE(app->window("nowhere"));
  std::atomic<bool> done = false;
  base::Status shown;
  std::thread worker([&] {
    shown = popup->show();
    done = true;
  });
  // show() from the worker needs the main loop, so the loop is pumped until the worker reports
  // done before the worker is joined.
  ASSERT_TRUE(headless->pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(shown.ok());
  EXPECT_TRUE(headless->window(kPopup)->visible);
  EXPECT_EQ(popup->is_visible().value(), true);

  // fail_window_op makes hide on the popup report that message as its error.
  headless->fail_window_op(kPopup, WindowOp::Hide, "The window cannot hide.");
  auto hidden = popup->hide();
  EXPECT_EQ(hidden.error(), "The window cannot hide.");
  ASSERT_TRUE(popup->set_ignore_cursor_events(true).ok());
  EXPECT_TRUE(headless->window(kPopup)->ignore_cursor_events);
}

TEST_F(AppContract, TheWindowHookCanPreventAClose) {
  auto b = builder();
  b.on_window_event([](const Window& window, WindowEvent& event) {
    // Only main's close is prevented and turned into a hide; the popup closes and drops out of
    // window_labels.
    if (window.label() == kMain && event.kind == WindowEvent::Kind::CloseRequested) {
      event.prevent_close();
      (void)window.hide();
    }
  });
  build(std::move(b));
  headless->start_loop();
  EXPECT_FALSE(headless->request_close(kMain));
  EXPECT_FALSE(headless->window(kMain)->visible);
  EXPECT_TRUE(headless->request_close(kPopup));
  EXPECT_FALSE(app->window(kPopup));
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{kMain});
}

TEST_F(AppContract, TrayEventsReachTheirHandlers) {
  start();
  std::vector<std::string> seen;
  TrayDefinition tray;
  tray.tooltip = "Probe";
  tray.menu = {{"open", "Open", true}, {"quit", "Quit", true}};
  tray.menu_on_left_click = false;
  // Each icon event is recorded as left or other, and each menu choice by its id; both arrive
  // before click_tray and choose_tray_item return.
  tray.on_icon_event = [&](App&, const TrayIconEvent& event) {
    seen.push_back(event.button == TrayIconEvent::Button::Left ? "left" : "other");
  };
  tray.on_menu_event = [&](App&, const std::string& id) { seen.push_back(id); };
  ASSERT_TRUE(app->build_tray(tray).ok());
  ASSERT_TRUE(headless->tray());
  EXPECT_EQ(headless->tray()->tooltip, "Probe");
  EXPECT_FALSE(headless->tray()->menu_on_left_click);
  headless->click_tray(
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  headless->choose_tray_item("quit");
  EXPECT_EQ(seen, (std::vector<std::string>{"left", "quit"}));
}

TEST_F(AppContract, AssetsComeFromTheResolver) {
  auto context = two_window_context();
  // The resolver answers only /index.html; a nullopt for any other path shows up as no asset.
  context.assets = [](std::string_view path) -> std::optional<AssetAnswer> {
    if (path != "/index.html") return std::nullopt;
    return AssetAnswer{"text/html", "<p>", {{"Content-Security-Policy", "default-src 'self'"}}};
  };
  build(builder(), context);
  auto page = headless->request_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>");
  EXPECT_FALSE(headless->request_asset("/missing"));
}

struct NamedPlugin : Plugin {
  std::string plugin_name;
  std::vector<std::string> seen;
  explicit NamedPlugin(std::string n) : plugin_name(std::move(n)) {}
  std::string name() const override { return plugin_name; }
  // Handles only ping and records which window called; returning false for any other operation
  // leaves it not found.
  bool handle(App&, std::string_view operation, Invocation& call) override {
    if (operation != "ping") return false;
    seen.push_back(call.window_label);
    call.reply.resolve("pong");
    return true;
  }
};

TEST_F(AppContract, PluginOperationsAreRoutedAfterTheGrantCheck) {
  auto context = two_window_context();
  context.grants.operations["probe:ping"] = {kMain};
  context.grants.operations["probe:other"] = {kMain};
  auto plugin = std::make_shared<NamedPlugin>("probe");
  auto b = builder();
  b.plugin(plugin);
  build(std::move(b), context);
  headless->start_loop();
  // The popup is refused by the grant before the plugin runs, so seen holds main only. other is
  // granted but unhandled, so it comes back not found, and a second plugin named probe is refused.
  EXPECT_EQ(headless->invoke(kMain, "plugin:probe|ping")->value, "pong");
  EXPECT_EQ(headless->invoke(kPopup, "plugin:probe|ping")->value,
            not_allowed_message("probe:ping", kPopup));
  EXPECT_EQ(headless->invoke(kMain, "plugin:probe|other")->value,
            command_not_found_message("plugin:probe|other"));
  EXPECT_EQ(plugin->seen, std::vector<std::string>{kMain});
  EXPECT_EQ(app->plugin<NamedPlugin>(), plugin);
  EXPECT_FALSE(app->register_plugin(std::make_shared<NamedPlugin>("probe")).ok());
}

}  // namespace
}  // namespace desktop
