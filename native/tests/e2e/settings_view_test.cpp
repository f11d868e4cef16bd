// The settings view in the program's own window: real clicks and key presses on a real X display,
// the devices of a private PulseAudio daemon, and what reaches settings.json and the URL handler.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "loopback_server.hpp"
#include "page_driver.hpp"
#include "program.hpp"
// Xlib's macros last.
#include "desktop_probe.hpp"

namespace quorvane::e2e {
namespace {

using nlohmann::json;

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
const std::string kFakeUrlHandler = FAKE_URL_HANDLER;
const fs::path kScreenshotDir = SCREENSHOT_DIR;
const std::string kCertDir = HTTP_TEST_CERT_DIR;

// A release newer than the test program, as the update server announces it. Its signature is
// well formed, which is all that the check reads; only an install would verify it.
const std::string kNewerRelease =
    R"({"version":"9.9.9","notes":"","platforms":{"linux-x86_64":{)"
    R"("url":"https://127.0.0.1:9/9.9.9/quorvane-test","signature":")"
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBvZiBhIHJlbGVhc2UgdGhhdCBpcyBuZXZlciBpbnN0YWxsZWQK"
    "UldRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"
    "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBPQp0cnVzdGVkIGNvbW1lbnQ6IHZlcnNpb246OS45Ljkg"
    "ZmlsZTpxdW9ydmFuZS10ZXN0CkFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"
    "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBPT0K"
    R"("}}})";

// Runs a program with an argument vector and gives back its standard output, or nothing when it
// could not start or ended with a failure.
std::optional<std::string> run_command(std::vector<std::string> argv) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string out;
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A module loaded into the test's daemon for the length of one test.
class PulseModule {
 public:
  explicit PulseModule(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"pactl", "load-module"});
    auto out = run_command(arguments);
    if (out) index_ = out->substr(0, out->find_first_of("\r\n"));
  }
  ~PulseModule() {
    if (!index_.empty()) run_command({"pactl", "unload-module", index_});
  }
  bool loaded() const { return !index_.empty(); }

 private:
  std::string index_;
};

// Finds an element of the settings view and brings it into sight: a field or switch by its label
// (`args.label`), then a part of it (`args.part`), or any element by `args.selector`.
const std::string kFind = R"js(
  const find = () => {
    if (args.selector) return document.querySelector(args.selector);
    const rows = [...document.querySelectorAll('label.field, label.toggle-row')];
    const row = rows.find((r) => r.querySelector('.field-label, strong')?.textContent === args.label);
    return row && args.part ? row.querySelector(args.part) : row;
  };
  const el = find();
  if (!el) throw new Error('not found: ' + JSON.stringify(args));
)js";

json field(const std::string& label, const std::string& part) {
  return {{"label", label}, {"part", part}};
}
json selector(const std::string& css) { return {{"selector", css}}; }

class SettingsViewTest : public ::testing::Test {
 protected:
  SettingsViewTest()
      : session("settings-view"),
        socket(session.root / "page.sock"),
        handler_log(session.root / "opened.txt"),
        driver(socket) {
    // The opener starts xdg-open from the PATH: here it is the fake handler, which notes the
    // addresses it is given.
    fs::create_directories(session.root / "bin");
    fs::create_symlink(kFakeUrlHandler, session.root / "bin" / "xdg-open");
  }

  void start(std::map<std::string, std::string> extra = {}) {
    const char* path = std::getenv("PATH");
    extra["QUORVANE_TEST_PAGE_SOCKET"] = socket.string();
    extra["FAKE_URL_HANDLER_LOG"] = handler_log.string();
    extra["PATH"] = (session.root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    program = std::make_unique<Program>(kTestProgram, session, std::move(extra));
    ASSERT_TRUE(driver.wait_until("main", "return !!document.querySelector('.home-page');",
                                  std::chrono::seconds(30)))
        << program->standard_error();
    ASSERT_TRUE(eventually([&] {
      auto main = desktop.window("Quorvane", program->pid());
      return main && desktop.viewable(*main);
    }));
    window = *desktop.window("Quorvane", program->pid());
  }

  json run(const std::string& script, const json& args = json::object()) {
    auto result = driver.run("main", script, args);
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  }
  bool wait_for(const std::string& script, const json& args = json::object()) {
    const std::string body = "return (() => { " + script + " })();";
    return eventually([&] {
      auto result = driver.run("main", body, args);
      return result.ok && result.value == true;
    });
  }
  std::string text_of(const json& where) {
    return run(kFind + "return el.textContent;", where).get<std::string>();
  }

  // A real click with the pointer in the middle of the element. Right after start-up the page
  // may still lay itself out again between the measure and the press, so a press that lands
  // beside the element is tried again, measured anew.
  void click(const json& where) {
    for (int attempt = 1; attempt < 3; ++attempt) {
      if (click_once(where, false)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    click_once(where, true);
  }
  bool click_once(const json& where, bool last) {
    json at = run(kFind + R"js(
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      window.__pressed = null;
      addEventListener('mousedown', (e) => {
        window.__pressed = { hit: el.contains(e.target), x: e.clientX, y: e.clientY };
      }, { once: true, capture: true });
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    )js",
                  where);
    auto origin = desktop.geometry(window);
    EXPECT_TRUE(origin && at.is_object());
    if (!origin || !at.is_object()) return false;
    desktop.click(origin->x + at["x"].get<int>(), origin->y + at["y"].get<int>(), 1);
    // The press reached the element the test meant.
    const bool reached = wait_for("return window.__pressed !== null;");
    json pressed = reached ? run("return window.__pressed;") : json();
    const bool hit = reached && pressed.is_object() && pressed["hit"] == true;
    if (last) {
      EXPECT_TRUE(reached) << "no press reached the page at " << at.dump() << " in a window at "
                           << origin->x << "," << origin->y;
      EXPECT_TRUE(hit) << "pressed at " << pressed.dump() << " for " << at.dump();
    }
    return hit;
  }

  // Real key presses of plain characters (small letters, digits, '-' and spaces).
  void type(const std::string& text) {
    for (char c : text) {
      KeySym key = NoSymbol;
      if (c >= 'a' && c <= 'z') key = XK_a + static_cast<KeySym>(c - 'a');
      if (c >= '0' && c <= '9') key = XK_0 + static_cast<KeySym>(c - '0');
      if (c == '-') key = XK_minus;
      if (c == ' ') key = XK_space;
      ASSERT_NE(key, NoSymbol) << "cannot type " << c;
      desktop.tap(key);
    }
  }

  // The pointer moved into the middle of the element, once the page sees it hover there.
  void hover(const json& where) {
    json at = run(kFind + R"js(
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    )js",
                  where);
    auto origin = desktop.geometry(window);
    ASSERT_TRUE(origin && at.is_object());
    Display* d = desktop.display();
    const int x = origin->x + at["x"].get<int>(), y = origin->y + at["y"].get<int>();
    ASSERT_TRUE(eventually(
        [&] {
          // A motion to the spot itself is lost when the pointer is there already.
          XTestFakeMotionEvent(d, -1, x - 1, y, 0);
          XTestFakeMotionEvent(d, -1, x, y, 0);
          XSync(d, False);
          return eventually(
              [&] {
                auto seen = driver.run("main", kFind + "return el.matches(':hover');", where);
                return seen.ok && seen.value == true;
              },
              500ms);
        },
        10s))
        << "the page did not see the pointer over " << where.dump();
  }

  // The main window given a new width through the window manager, once the page has it.
  void resize(int width) {
    XResizeWindow(desktop.display(), window, static_cast<unsigned>(width), 610);
    XSync(desktop.display(), False);
    ASSERT_TRUE(wait_for("return innerWidth === args.width;", {{"width", width}}))
        << "the page is " << run("return innerWidth;") << " px wide";
  }

  json stored() { return json::parse(read_file(session.settings_file()), nullptr, false); }

  void open_settings() {
    click(selector("[aria-label=\"Open settings\"]"));
    ASSERT_TRUE(wait_for("return !!document.querySelector('.settings-page');"));
  }

  void screenshot(const std::string& name) {
    const fs::path file = kScreenshotDir / name;
    auto done = run_command({"import", "-window", std::to_string(window), file.string()});
    EXPECT_TRUE(done.has_value()) << "no screenshot " << file;
  }

  Session session;
  fs::path socket;
  fs::path handler_log;
  PageDriver driver;
  DesktopProbe desktop;
  std::unique_ptr<Program> program;
  Window window = 0;
};

TEST_F(SettingsViewTest, ATypedKeyIsSavedTrimmedAndOwnerOnlyAndTheSetupCardGoes) {
  start();
  ASSERT_TRUE(wait_for("return !!document.querySelector('.setup-card');")) << "no setup card";
  open_settings();

  click(field("API key", "input"));
  type(" sk-e2e-key ");
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return stored().value("apiKey", "") == "sk-e2e-key"; }))
      << read_file(session.settings_file());
  const auto waited = std::chrono::steady_clock::now() - typed;
  // One save after the pause, not one per key: loosely, at least most of the 420 ms delay.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 10s);
  struct stat file {};
  ASSERT_EQ(stat(session.settings_file().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600);
  EXPECT_EQ(run(kFind + "return el.value;", field("API key", "input")), "sk-e2e-key");
  EXPECT_EQ(run(kFind + "return el.type;", field("API key", "input")), "password");

  // "Create a key" reaches the URL handler with the https address.
  click(selector(".inline-link"));
  ASSERT_TRUE(eventually([&] { return fs::exists(handler_log); }));
  EXPECT_EQ(read_file(handler_log), "https://platform.openai.com/api-keys\n");

  click(selector(".back-button"));
  ASSERT_TRUE(wait_for("return !!document.querySelector('.home-page');"));
  EXPECT_EQ(run("return !!document.querySelector('.setup-card');"), false);
}

TEST_F(SettingsViewTest, TheDaemonsDevicesAreListedRefreshedChosenAndASwitchIsSaved) {
  PulseModule microphone(
      {"module-null-source", "source_name=desk_mic", "description=\"Desk Mic\""});
  ASSERT_TRUE(microphone.loaded());
  ASSERT_TRUE(run_command({"pactl", "set-default-source", "desk_mic"}));
  start();
  open_settings();

  const std::string options = R"js(
    return [...el.querySelectorAll('option')].map((o) => o.textContent);
  )js";
  ASSERT_TRUE(wait_for(kFind + "return el.querySelectorAll('option').length > 1;",
                       field("Voice output", "select")));
  EXPECT_EQ(run(kFind + options, field("Microphone", "select")),
            json::array({"System default — Desk Mic", "Desk Mic"}));
  EXPECT_EQ(run(kFind + options, field("Voice output", "select")),
            json::array({"System default — Speakers", "Game Voice", "Speakers"}));

  PulseModule headset({"module-null-sink", "sink_name=headset", "norewinds=1",
                       "sink_properties='device.description=\"USB Headset\"'"});
  ASSERT_TRUE(headset.loaded());
  click(selector(".text-button"));
  ASSERT_TRUE(wait_for(kFind + "return el.querySelectorAll('option').length === 4;",
                       field("Voice output", "select")));
  EXPECT_EQ(run(kFind + options, field("Voice output", "select")),
            json::array({"System default — Speakers", "Game Voice", "Speakers", "USB Headset"}));
  EXPECT_EQ(text_of(selector(".notice-text")), "Audio devices refreshed.");

  // The output chosen from the keyboard, and the monitor switched off with a click.
  run(kFind + "el.focus(); return true;", field("Voice output", "select"));
  desktop.tap(XK_Down);
  ASSERT_TRUE(eventually([&] { return stored().value("outputDevice", "") == "Game Voice"; }))
      << read_file(session.settings_file());
  click(field("Monitor translated voice", ".toggle"));
  ASSERT_TRUE(eventually([&] { return stored().value("hearOutput", true) == false; }))
      << read_file(session.settings_file());
  EXPECT_EQ(stored().value("showPopup", false), true);
  EXPECT_EQ(run(kFind + "return el.value;", field("Voice output", "select")), "Game Voice");

  run("window.scrollTo(0, 0); return true;");
  std::this_thread::sleep_for(300ms);
  screenshot("settings-view.png");
}

TEST_F(SettingsViewTest, InsertAsThePushToTalkKeyIsRefusedAndTheOldKeyComesBack) {
  write_file(session.settings_file(), R"({"gamePttHotkey": "V", "apiKey": "sk-preset"})");
  chmod(session.settings_file().c_str(), 0600);
  const std::string before = read_file(session.settings_file());
  start();
  open_settings();
  const json recorder = field("In-game push to talk", ".hotkey-button");
  EXPECT_EQ(text_of(recorder), "V");

  click(recorder);
  ASSERT_TRUE(wait_for(kFind + "return el.classList.contains('listening');", recorder));
  desktop.tap(XK_Insert);
  ASSERT_TRUE(wait_for("return document.querySelector('.notice-text')?.textContent === args.text;",
                       {{"text", "Unsupported simulated key “Insert”."}}))
      << "notice: " << run("return document.querySelector('.notice-text')?.textContent ?? null;");
  EXPECT_TRUE(wait_for(kFind + "return el.textContent === 'V';", recorder));
  EXPECT_EQ(text_of(selector(".save-state")), "Not saved");
  EXPECT_EQ(read_file(session.settings_file()), before);
}

TEST_F(SettingsViewTest, TabWalksTheFieldsBackspaceClearsAGameKeyAndTheKeyCanBeShown) {
  write_file(session.settings_file(), R"({"gamePttHotkey": "V", "apiKey": "sk-preset"})");
  chmod(session.settings_file().c_str(), 0600);
  start();
  open_settings();
  // The automatic update check runs 1.5 s after the settings load and disables the footer's
  // button while it runs: let it come and go before walking the fields.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(
      wait_for("return [...document.querySelectorAll('.settings-footer button')]"
               ".some(b => b.textContent.trim() === 'Check for updates' && !b.disabled);"));

  // Real Tab presses in the program's own view, from Back to the footer's last link and back with
  // Shift+Tab, each read once the focus has moved. A control reached below the header must come
  // into sight clear of the sticky header: for a switch, the switch that shows it.
  run(R"js(
    document.querySelector('.back-button').focus();
    window.__focusMoves = 0;
    document.addEventListener('focusin', () => window.__focusMoves++, true);
    return true;
  )js");
  const std::string focused = R"js(
    // Measured on the frame after the move, once the view has scrolled to it.
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const el = document.activeElement;
    const row = el.closest('label.field, label.toggle-row');
    const name = row?.querySelector('.field-label, strong')?.textContent ?? '';
    const text = el.tagName === 'BUTTON' ? el.getAttribute('aria-label') ?? el.textContent.trim() : '';
    const shown = (el.matches('.toggle-input') ? row.querySelector('.toggle') : el).getBoundingClientRect();
    const header = document.querySelector('.settings-header').getBoundingClientRect();
    const inSight = el.closest('.settings-header') !== null ||
        (shown.top >= header.bottom - 0.5 && shown.top < innerHeight);
    const where = inSight ? '' : ` (hidden at ${shown.top}, the header ends at ${header.bottom})`;
    return `${el.tagName.toLowerCase()} ${text}|${name}${where}`;
  )js";
  const std::vector<std::string> expected = {
      "button Back|",
      "input |Game name",
      "button Change shortcut from V|In-game push to talk",
      "button Change shortcut from not set|Open team chat",
      "button Refresh|",
      "select |Microphone",
      "select |Voice output",
      "input |Monitor translated voice",
      "input |Show voice translation popup",
      "input |API key",
      "button Show API key|API key",
      "button Create a key|API key",
      "textarea |Custom rewrite instructions",
      "button Check for updates|",
      "button quorvane.app|",
  };
  int moves = 0;
  auto walk = [&](bool backwards) {
    std::vector<std::string> order{run(focused).get<std::string>()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
      if (backwards) desktop.key(XK_Shift_L, true);
      desktop.tap(XK_Tab);
      if (backwards) desktop.key(XK_Shift_L, false);
      ++moves;
      EXPECT_TRUE(wait_for("return window.__focusMoves === args.moves;", {{"moves", moves}}))
          << "the focus did not move after " << order.back();
      order.push_back(run(focused).get<std::string>());
    }
    return order;
  };
  EXPECT_EQ(walk(false), expected);
  EXPECT_EQ(walk(true), std::vector<std::string>(expected.rbegin(), expected.rend()));

  // A switch with the keyboard focus shows the ring of a focused field. Both are read at rest:
  // with its transitions off, an element has the style that they would end at.
  const std::string at_rest = R"js(
    shown.style.transition = 'none';
    const style = getComputedStyle(shown)[args.property];
    shown.style.transition = '';
    return style;
  )js";
  const std::string ring = R"js(
    const el = document.activeElement;
    const shown = el.matches('.toggle-input') ? el.closest('label').querySelector('.toggle') : el;
  )js" + at_rest;
  run(kFind + "el.focus(); return true;", field("Microphone", "select"));
  const json field_ring = run(ring, {{"property", "boxShadow"}});
  ASSERT_TRUE(field_ring.is_string());
  EXPECT_NE(field_ring, "none");
  for (const char* name : {"Monitor translated voice", "Show voice translation popup"}) {
    SCOPED_TRACE(name);
    run(kFind + "el.focus(); return true;", field(name, ".toggle-input"));
    // Reached from the keyboard, as a user reaches it: focus() alone does not count as visible.
    desktop.key(XK_Shift_L, true);
    desktop.tap(XK_Tab);
    desktop.key(XK_Shift_L, false);
    desktop.tap(XK_Tab);
    ASSERT_TRUE(
        wait_for(kFind + "return document.activeElement === el;", field(name, ".toggle-input")));
    const json switch_ring = run(ring, {{"property", "boxShadow"}});
    ASSERT_TRUE(switch_ring.is_string());
    EXPECT_NE(switch_ring.get<std::string>().find(field_ring.get<std::string>()), std::string::npos)
        << switch_ring;
  }

  // An empty recorder turns white on hover like the others.
  const json empty = field("Open team chat", ".hotkey-button");
  EXPECT_EQ(text_of(empty), "Not set");
  hover(empty);
  json hovered = empty;
  hovered["property"] = "color";
  EXPECT_EQ(run(kFind + "const shown = el;" + at_rest, hovered), "rgb(255, 255, 255)");

  const json recorder = field("In-game push to talk", ".hotkey-button");
  click(recorder);
  ASSERT_TRUE(wait_for(kFind + "return el.classList.contains('listening');", recorder));
  desktop.tap(XK_BackSpace);
  ASSERT_TRUE(eventually([&] { return stored().value("gamePttHotkey", "V").empty(); }))
      << read_file(session.settings_file());
  EXPECT_EQ(text_of(recorder), "Not set");

  const std::string reveal_state = R"js(
    const input = document.querySelector('.password-field input');
    const button = document.querySelector('.password-field button');
    return [input.type, button.getAttribute('aria-label'), button.querySelectorAll('path').length];
  )js";
  EXPECT_EQ(run(reveal_state), json::array({"password", "Show API key", 1}));
  click(selector(".password-field button"));
  EXPECT_EQ(run(reveal_state), json::array({"text", "Show API key", 2}));
  EXPECT_EQ(run(kFind + "return el.value;", field("API key", "input")), "sk-preset");
}

TEST_F(SettingsViewTest, TheGameKeyRecordersStandLevelWhenOneHintWraps) {
  start();
  open_settings();
  for (int width : {440, 455, 471}) {
    SCOPED_TRACE(std::to_string(width) + " px");
    resize(width);
    const json row = run(R"js(
      const row = document.querySelector('.hotkey-button').closest('.two-column');
      return [...row.children].map((f) => ({
        recorder: f.querySelector('.hotkey-button').getBoundingClientRect().top,
        hint: f.querySelector('.field-hint').getBoundingClientRect().height,
      }));
    )js");
    ASSERT_TRUE(row.is_array() && row.size() == 2) << row;
    // The case at hand: the right-hand hint takes more lines than the left one.
    EXPECT_GT(row[1]["hint"].get<double>(), row[0]["hint"].get<double>()) << row;
    EXPECT_NEAR(row[0]["recorder"].get<double>(), row[1]["recorder"].get<double>(), 0.5) << row;
  }
}

TEST_F(SettingsViewTest, ThePagesLeaveRoomForTheUpdateNoticeWhileItShows) {
  http_test::LoopbackServer updates(
      [](http_test::Exchange& exchange) {
        if (exchange.request().target == "/latest.json") {
          exchange.reply(200, "OK", kNewerRelease);
        } else {
          exchange.reply(404, "Not Found", "");
        }
      },
      http_test::TlsIdentity{kCertDir + "/loopback.pem", kCertDir + "/loopback.key"});
  start({{"QUORVANE_TEST_UPDATER_ENDPOINT", updates.url("/latest.json")},
         {"QUORVANE_TEST_UPDATER_CA_FILE", kCertDir + "/ca.pem"}});
  ASSERT_TRUE(wait_for("return !!document.querySelector('.update-notice');"))
      << driver
             .run("main",
                  "try { return await window.__desktop.invoke('plugin:updater|check', "
                  "{timeout: 5000}); } catch (e) { return String(e); }")
             .value;

  // Scrolled to its end, once the notice and the page have come to rest: the last part of the
  // page stands above the notice.
  const std::string at_the_end = R"js(
    const finite = document.getAnimations().filter((a) => a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished));
    scrollTo(0, document.documentElement.scrollHeight);
    const last = document.querySelector(args.selector).getBoundingClientRect();
    const notice = document.querySelector('.update-notice').getBoundingClientRect();
    return { scrolled: scrollY > 0, last: last.bottom, notice: notice.top };
  )js";
  // At the narrowest width the home view is taller than the window.
  resize(440);
  const json home = run(at_the_end, selector(".empty-translation"));
  EXPECT_EQ(home["scrolled"], true) << home;
  EXPECT_LE(home["last"].get<double>(), home["notice"].get<double>()) << home;

  open_settings();
  const json settings = run(at_the_end, selector(".settings-footer"));
  EXPECT_EQ(settings["scrolled"], true) << settings;
  EXPECT_LE(settings["last"].get<double>(), settings["notice"].get<double>()) << settings;

  // Dismissed, the notice takes its room with it.
  click(selector(".update-dismiss"));
  ASSERT_TRUE(wait_for("return !document.querySelector('.update-notice');"));
  EXPECT_EQ(run("return getComputedStyle(document.querySelector('.settings-page')).paddingBottom;"),
            "32px");
}

}  // namespace
}  // namespace quorvane::e2e
