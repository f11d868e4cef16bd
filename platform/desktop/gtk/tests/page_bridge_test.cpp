// The page side through real WebKit views: the custom scheme with its headers, the bridge's
// command round trip, events as data, the calling window and the navigation policy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/gtk_backend.hpp"
#include "support/test_host.hpp"
#include "support/x11_tools.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::PageCall;
using testing::run_until;
using testing::TestHost;

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

// The inline script would mark the page if the policy header were not applied.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<script>window.inlineRan = true;</script>
<script src="/fixture.js"></script>
</head><body></body></html>)";

constexpr const char* kScript = R"js(
const bridge = window.__desktop;
const view = new URLSearchParams(location.search).get("view") || "main";
const received = [];
(async () => {
  await bridge.listen("tick", (payload) => received.push(payload));
  await bridge.listen("done", () => bridge.invoke("report", { kind: "events", received }));
  // Leaving our origin is refused, so the page is still there to report afterwards.
  await bridge.listen("leave", (target) => {
    location.href = target;
    setTimeout(() => bridge.invoke("report", { kind: "stayed", href: location.href }), 300);
  });
  await bridge.listen("reload", () => location.reload());
  // Key order as the page sees it, of an event payload and of a command's reply.
  await bridge.listen("ordered", async (payload) => {
    const reply = await bridge.invoke("ordered_reply");
    bridge.invoke("report", { kind: "order", event: Object.keys(payload), reply: Object.keys(reply) });
  });
  let rejection = null;
  try { await bridge.invoke("reject_me"); } catch (error) { rejection = error; }
  const echoed = await bridge.invoke("echo", { text: "</script>\"'\\ \u00e9 \u{1F600}", list: [1, null, true] });
  let version = null, refusal = null;
  try { version = await bridge.invoke("plugin:app|version"); } catch (error) { refusal = error; }
  const opened = window.open(location.origin + "/other.html") === null;
  // The page fetches its own assets (the voice previews are played from fetched bytes).
  const response = await fetch("/fixture.js");
  const fetched = [response.status, response.headers.get("content-type"), (await response.text()).length];
  await bridge.invoke("report", {
    kind: "ready", view, inlineRan: window.inlineRan === true, rejection, echoed, version,
    refusal, opened, fetched, hasBridge: typeof bridge.invoke === "function",
  });
})();
)js";

// Links the user clicks: one to a new window, one in place to another origin. WebKit looks up a
// clicked link's host although the window refuses to load it, so the web link names loopback by
// its address: no lookup, and nothing beyond loopback.
constexpr const char* kLinksPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>links</title><style>
a { position: fixed; left: 0; width: 200px; height: 60px; display: block; }
</style></head><body>
<a id="blank" style="top: 0" href="https://127.0.0.1/blank" target="_blank">blank</a>
<a id="plain" style="top: 100px" href="mailto:someone@example.invalid">mail</a>
<script src="/links.js"></script>
</body></html>)";
// Tells the test when the links are laid out and painted, so that a click finds them.
constexpr const char* kLinksScript = R"js(
addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(
    () => window.__desktop.invoke("report", { kind: "links" }))));
)js";

// Frames of other origins (no policy header here to stop them) must not reach the host.
constexpr const char* kFramesPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>frames</title></head><body>
<iframe src="data:text/html,<script>window.webkit.messageHandlers.desktop.postMessage(JSON.stringify({command:'from-frame',args:{}}))</script>"></iframe>
<script src="/frames.js"></script>
</body></html>)";
constexpr const char* kFramesScript =
    "setTimeout(() => window.__desktop.invoke('report', { kind: 'frames' }), 700);";

// A page script that writes its own messages, past the bridge's functions: a nesting of
// 100,000 levels (the JSON library would overflow the stack copying it), a NUL byte with more
// after it, a message over the size cap; then a plain call, which must still be answered.
constexpr const char* kRawPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>raw</title></head><body>
<script src="/raw.js"></script>
</body></html>)";
constexpr const char* kRawScript = R"js(
let nextId = 1000000;
function raw(text) {
  return new Promise((resolve) => {
    const id = nextId++;
    const onReply = (event) => {
      if (!event.detail.startsWith(id + ":")) return;
      document.removeEventListener("__desktop-reply", onReply);
      resolve(JSON.parse(event.detail.slice(String(id).length + 1)));
    };
    document.addEventListener("__desktop-reply", onReply);
    document.dispatchEvent(new CustomEvent("__desktop-call", { detail: id + ":" + text }));
  });
}
(async () => {
  const replies = {};
  replies.deep = await raw('{"command":"echo","args":{"a":' + "[".repeat(100000) + "]".repeat(100000) + "}}");
  replies.nul = await raw('{"command":"echo","args":{}}\u0000garbage');
  replies.large = await raw('{"command":"echo","args":{"pad":"' + "p".repeat(1100000) + '"}}');
  replies.plain = await raw('{"command":"echo","args":{"x":1}}');
  const after = await window.__desktop.invoke("echo", { still: "alive" });
  await window.__desktop.invoke("report", { kind: "raw", replies, after });
})();
)js";

// A sandboxed frame of our own origin has an opaque origin ("null"); it must reach nothing.
constexpr const char* kSandboxPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>sandbox</title></head><body>
<iframe sandbox="allow-scripts" src="/framed.html"></iframe>
<script src="/sandbox.js"></script>
</body></html>)";
constexpr const char* kSandboxScript = R"js(
addEventListener("message", (event) => {
  window.__desktop.invoke("report", { kind: "sandbox", origin: event.origin, frame: event.data });
});
)js";
constexpr const char* kFramedPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script src="/framed.js"></script></body></html>)";
constexpr const char* kFramedScript = R"js(
(async () => {
  const tried = {};
  const message = JSON.stringify({ command: "from-frame", args: {} });
  try {
    await window.webkit.messageHandlers.desktop.postMessage(message);
    tried.handler = "answered";
  } catch (error) { tried.handler = "refused"; }
  try { await parent.__desktop.invoke("from-frame"); tried.parent = "answered"; }
  catch (error) { tried.parent = "refused"; }
  try {
    parent.document.dispatchEvent(new CustomEvent("__desktop-call", { detail: "1:" + message }));
    tried.event = "sent";
  } catch (error) { tried.event = "refused"; }
  tried.bridge = typeof window.__desktop;
  await new Promise((resolve) => setTimeout(resolve, 300));
  parent.postMessage(tried, "*");
})();
)js";

// A page that only runs the script at `/{name}.js`.
std::string script_page(const std::string& name) {
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + name +
         "</title></head><body>\n<script src=\"/" + name + ".js\"></script>\n</body></html>";
}

// Three calls left waiting while many others come and go; the test answers them at the end.
constexpr const char* kLateScript = R"js(
const bridge = window.__desktop;
(async () => {
  const late = [bridge.invoke("hold"), bridge.invoke("hold"), bridge.invoke("hold")].map((call) =>
    call.then((value) => ({ value, keys: Object.keys(value) }), (error) => ({ error })));
  for (let i = 0; i < 400; ++i) await bridge.invoke("echo", { i, text: "call " + i });
  await bridge.invoke("report", { kind: "others" });
  const answers = await Promise.all(late);
  const after = await bridge.invoke("echo", { after: true });
  await bridge.invoke("report", { kind: "late", answers, after });
})();
)js";

// Ten thousand calls at once, answered at once; then more calls left waiting than a window may
// have, which the test answers late; then as many again, to show the window has room again.
constexpr const char* kFloodScript = R"js(
const bridge = window.__desktop;
const settle = (call) => call.then((value) => ({ value }), (error) => ({ error }));
const calls = (n, command, args) =>
  Array.from({ length: n }, (_, i) => settle(bridge.invoke(command, args && args(i))));
// How many outcomes are the value `expected(i)`, and how many times each rejection came.
function tally(outcomes, expected) {
  const result = { values: 0, errors: {} };
  outcomes.forEach((outcome, i) => {
    if ("error" in outcome) result.errors[outcome.error] = (result.errors[outcome.error] || 0) + 1;
    else if (JSON.stringify(outcome.value) === JSON.stringify(expected(i))) result.values++;
  });
  return result;
}
(async () => {
  const now = tally(await Promise.all(calls(10000, "echo", (i) => ({ i }))), (i) => ({ i }));
  await bridge.invoke("report", { kind: "flooded", now });
  // While the window is full not even a report gets through: the test reads this instead.
  window.settled = 0;
  const waiting = calls(1500, "hold");
  waiting.forEach((call) => call.then(() => window.settled++));
  const late = tally(await Promise.all(waiting), (i) => i);
  await bridge.invoke("report", { kind: "late", late });
  const dropped = tally(await Promise.all(calls(1000, "hold")), () => null);
  const after = await bridge.invoke("echo", { after: true });
  await bridge.invoke("report", { kind: "flood-end", dropped, after });
})();
)js";

// A rejection text with quotes, a line break, non-ASCII and what would end a script element.
const std::string kRejection = "Nope: “quoted” \"x\" \\ </script>\nü 😀 ${1}";

WindowDefinition window_def(std::string label, std::string url) {
  WindowDefinition d;
  d.label = std::move(label);
  d.title = "bridge " + d.label;
  d.url = std::move(url);
  d.width = 300;
  d.height = 200;
  return d;
}

// The WebKit web processes below this test process (through the sandbox's own processes).
int web_processes() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so it is read up to the last ')'.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const pid_t pid = std::stoi(id);
    name[pid] = line.substr(open + 1, close - open - 1);
    parent[pid] = std::stoi(line.substr(close + 4));
  }
  int count = 0;
  for (const auto& [pid, comm] : name) {
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t at = parent[pid]; at > 1; at = parent[at]) {
      if (at == getpid()) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.assets["/index.html"] =
        AssetAnswer{"text/html", kPage, {{"Content-Security-Policy", kPolicy}}};
    host_.assets["/links.html"] = AssetAnswer{"text/html", kLinksPage, {}};
    host_.assets["/links.js"] = AssetAnswer{"text/javascript", kLinksScript, {}};
    host_.assets["/frames.html"] = AssetAnswer{"text/html", kFramesPage, {}};
    host_.assets["/frames.js"] = AssetAnswer{"text/javascript", kFramesScript, {}};
    host_.assets["/fixture.js"] = AssetAnswer{"text/javascript", kScript, {}};
    host_.assets["/raw.html"] = AssetAnswer{"text/html", kRawPage, {}};
    host_.assets["/raw.js"] = AssetAnswer{"text/javascript", kRawScript, {}};
    host_.assets["/sandbox.html"] = AssetAnswer{"text/html", kSandboxPage, {}};
    host_.assets["/sandbox.js"] = AssetAnswer{"text/javascript", kSandboxScript, {}};
    host_.assets["/framed.html"] = AssetAnswer{"text/html", kFramedPage, {}};
    host_.assets["/framed.js"] = AssetAnswer{"text/javascript", kFramedScript, {}};
    host_.assets["/late.html"] = AssetAnswer{"text/html", script_page("late"), {}};
    host_.assets["/late.js"] = AssetAnswer{"text/javascript", kLateScript, {}};
    host_.assets["/flood.html"] = AssetAnswer{"text/html", script_page("flood"), {}};
    host_.assets["/flood.js"] = AssetAnswer{"text/javascript", kFloodScript, {}};
    host_.on_call = [this](const PageCall& call, Reply& reply) {
      if (call.command == "echo") reply.resolve(call.args);
      if (call.command == "ordered_reply") {
        reply.resolve(JsonText::verbatim(R"({"version":1,"zeta":{"b":1,"a":2},"alpha":null})"));
      }
      if (call.command == "reject_me") reply.reject(kRejection);
      if (call.command == "plugin:event|listen") reply.resolve(++listen_ids_);
      // The grant decision rests on the label the backend reports for the calling view.
      if (call.command == "plugin:app|version") {
        if (call.window == "main") {
          reply.resolve("1.0.9");
        } else {
          reply.reject("plugin:app|version not allowed for window " + call.window);
        }
      }
    };
    context_.scheme = "quorvane";
    ASSERT_TRUE(backend_->start(host_, context_).ok());
  }

  // Whether `condition` (the body of a function returning a boolean) holds in the page, read by
  // a script of the test's own rather than through a page call; asked again until it does.
  bool page_state(const std::string& label, const std::string& condition,
                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<base::Result<std::string>> answer;
      backend_->evaluate_script(label, condition, "{}",
                                [&](base::Result<std::string> result) { answer = result; });
      if (!run_until(
              *backend_, [&] { return answer.has_value(); }, limit))
        return false;
      if (*answer && **answer == "true") return true;
      testing::run_for(*backend_, 50ms);
    }
    return false;
  }

  std::vector<PageCall> reports(std::string_view kind) const {
    std::vector<PageCall> found;
    for (const auto& call : host_.calls_of("report")) {
      if (call.args.value("kind", "") == kind) found.push_back(call);
    }
    return found;
  }

  TestHost host_;
  AppContext context_;
  std::unique_ptr<Backend> backend_ = make_gtk_backend();
  int listen_ids_ = 0;
};

TEST_F(PageBridgeTest, CommandsEventsAndGrantsReachTheRightWindow) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "index.html")).ok());
  ASSERT_TRUE(backend_->create_window(window_def("popup", "/index.html?view=popup")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("ready").size() == 2; }));
  EXPECT_EQ(host_.ready_count, 1);
  // Both pages live in one web process, and each call is still known by its window.
  EXPECT_EQ(web_processes(), 1);

  for (const auto& report : reports("ready")) {
    SCOPED_TRACE(report.window);
    const Json& r = report.args;
    EXPECT_EQ(r["view"], report.window == "main" ? "main" : "popup");
    EXPECT_TRUE(r["hasBridge"].get<bool>());
    EXPECT_FALSE(r["inlineRan"].get<bool>()) << "the policy header was not enforced";
    EXPECT_EQ(r["rejection"], kRejection);
    EXPECT_EQ(r["echoed"], Json::parse(R"({"text":"</script>\"'\\ é 😀","list":[1,null,true]})"));
    EXPECT_TRUE(r["opened"].get<bool>()) << "a new window was not refused";
    EXPECT_EQ(r["fetched"], Json::array({200, "text/javascript", std::string(kScript).size()}));
    if (report.window == "main") {
      EXPECT_EQ(r["version"], "1.0.9");
      EXPECT_TRUE(r["refusal"].is_null());
    } else {
      EXPECT_TRUE(r["version"].is_null());
      EXPECT_EQ(r["refusal"], "plugin:app|version not allowed for window popup");
    }
  }
  // The path reaches the host as the view reports it: without the query.
  EXPECT_EQ(std::count(host_.asset_requests.begin(), host_.asset_requests.end(), "/index.html"), 2);

  // Both windows get the broadcast ticks in order; the main window alone gets the targeted one.
  const Json tricky = Json::parse(R"({"text":"'); window.hacked = true; ('","n":3})");
  for (const Json& payload : {Json(1), Json("two"), tricky, Json(nullptr)}) {
    ASSERT_TRUE(backend_->deliver_event("main", "tick", payload.dump()).ok());
    ASSERT_TRUE(backend_->deliver_event("popup", "tick", payload.dump()).ok());
  }
  ASSERT_TRUE(backend_->deliver_event("main", "tick", R"("main only")").ok());
  ASSERT_TRUE(backend_->deliver_event("main", "done", "null").ok());
  ASSERT_TRUE(backend_->deliver_event("popup", "done", "null").ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("events").size() == 2; }));
  for (const auto& report : reports("events")) {
    SCOPED_TRACE(report.window);
    Json expected = Json::array({1, "two", tricky, nullptr});
    if (report.window == "main") expected.push_back("main only");
    EXPECT_EQ(report.args["received"], expected);
  }
}

TEST_F(PageBridgeTest, ThePageSeesKeysInTheOrderTheyWereWritten) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "index.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("ready").size() == 1; }));
  ASSERT_TRUE(
      backend_
          ->deliver_event("main", "ordered", R"({"phase":"ready","message":"Ready","mode":null})")
          .ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("order").size() == 1; }));
  const Json order = reports("order").front().args;
  EXPECT_EQ(order["event"], Json::array({"phase", "message", "mode"}));
  EXPECT_EQ(order["reply"], Json::array({"version", "zeta", "alpha"}));
}

TEST_F(PageBridgeTest, NavigationAwayFromOurOriginIsRefused) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "index.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("ready").size() == 1; }));
  for (const char* target :
       {"about:blank", "https://example.invalid/", "quorvane://elsewhere/index.html"}) {
    SCOPED_TRACE(target);
    const auto before = reports("stayed").size();
    ASSERT_TRUE(backend_->deliver_event("main", "leave", Json(target).dump()).ok());
    ASSERT_TRUE(run_until(*backend_, [&] { return reports("stayed").size() > before; }));
    EXPECT_EQ(reports("stayed").back().args["href"], "quorvane://localhost/index.html");
  }
  // Navigations of a script, without the user, open nothing.
  EXPECT_TRUE(host_.opened_links.empty());
}

TEST_F(PageBridgeTest, LinksTheUserFollowsGoToTheOpener) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "links.html")).ok());
  std::optional<testing::WindowInfo> window;
  ASSERT_TRUE(run_until(*backend_, [&] {
    window = testing::window_info("bridge main");
    return window && window->map_state == "IsViewable";
  }));
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("links").size() == 1; }));
  ASSERT_TRUE(testing::click_at(window->x + 50, window->y + 30, 1));
  ASSERT_TRUE(run_until(*backend_, [&] { return host_.opened_links.size() == 1; }));
  ASSERT_TRUE(testing::click_at(window->x + 50, window->y + 130, 1));
  ASSERT_TRUE(run_until(*backend_, [&] { return host_.opened_links.size() == 2; }));
  const std::vector<std::pair<std::string, std::string>> expected{
      {"main", "https://127.0.0.1/blank"}, {"main", "mailto:someone@example.invalid"}};
  EXPECT_EQ(host_.opened_links, expected);
}

TEST_F(PageBridgeTest, FramesOfOtherOriginsNeitherLoadNorCall) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "frames.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("frames").size() == 1; }));
  EXPECT_TRUE(host_.calls_of("from-frame").empty());
}

TEST_F(PageBridgeTest, MessagesTooDeepTooLargeOrWithANulAreRefusedAndTheProgramLives) {
  ASSERT_TRUE(backend_->create_window(window_def("popup", "raw.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("raw").size() == 1; }));
  const Json r = reports("raw").front().args;
  const Json refused = {{"ok", false}, {"error", "The call could not be read."}};
  EXPECT_EQ(r["replies"]["deep"], refused);
  EXPECT_EQ(r["replies"]["nul"], refused);
  EXPECT_EQ(r["replies"]["large"], refused);
  EXPECT_EQ(r["replies"]["plain"], Json::parse(R"({"ok":true,"value":{"x":1}})"));
  EXPECT_EQ(r["after"], Json::parse(R"({"still":"alive"})"));
  // Only the well-formed calls reached the host.
  EXPECT_EQ(host_.calls_of("echo").size(), 2u);
}

TEST_F(PageBridgeTest, ASandboxedFrameOfOurOriginCannotCall) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "sandbox.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("sandbox").size() == 1; }));
  const Json r = reports("sandbox").front().args;
  EXPECT_EQ(r["origin"], "null");
  EXPECT_EQ(r["frame"], Json::parse(
                            R"({"handler":"refused","parent":"refused","event":"refused",
                                "bridge":"undefined"})"));
  EXPECT_TRUE(host_.calls_of("from-frame").empty());
}

TEST_F(PageBridgeTest, ANewDocumentIsReportedBeforeItsCalls) {
  ASSERT_TRUE(backend_->create_window(window_def("main", "index.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("ready").size() == 1; }));
  ASSERT_TRUE(backend_->deliver_event("main", "reload", "null").ok());
  ASSERT_TRUE(run_until(*backend_, [&] { return reports("ready").size() == 2; }));
  std::vector<std::string> loads_and_listens;
  for (const auto& entry : host_.sequence) {
    if (entry == "load main" || entry == "call main plugin:event|listen") {
      if (loads_and_listens.empty() || loads_and_listens.back() != entry) {
        loads_and_listens.push_back(entry);
      }
    }
  }
  const std::vector<std::string> expected{"load main", "call main plugin:event|listen", "load main",
                                          "call main plugin:event|listen"};
  EXPECT_EQ(loads_and_listens, expected);
}

// An answer given long after its call, once many other calls have come and gone and the page
// has been idle for longer than WebKit keeps its shared JavaScript context, reaches the page
// whole: a value with its keys in order, a rejection, and the failure of a dropped reply.
TEST_F(PageBridgeTest, ACallAnsweredAfterManyOthersIsAnsweredWhole) {
  host_.held_commands = {"hold"};
  ASSERT_TRUE(backend_->create_window(window_def("main", "late.html")).ok());
  ASSERT_TRUE(run_until(
      *backend_, [&] { return reports("others").size() == 1; }, 120s));
  ASSERT_EQ(host_.held.size(), 3u);
  // WebKit drops its context after 10 s without use; the page makes no call meanwhile.
  testing::run_for(*backend_, 15s);
  host_.held[0].resolve(JsonText::verbatim(R"({"zeta":"é 😀","alpha":[1,null]})"));
  host_.held[1].reject(kRejection);
  host_.held.clear();
  ASSERT_TRUE(run_until(
      *backend_, [&] { return reports("late").size() == 1; }, 60s));
  const Json r = reports("late").front().args;
  EXPECT_EQ(r["answers"][0]["value"], Json::parse(R"({"zeta":"é 😀","alpha":[1,null]})"));
  EXPECT_EQ(r["answers"][0]["keys"], Json::array({"zeta", "alpha"}));
  EXPECT_EQ(r["answers"][1], Json({{"error", kRejection}}));
  EXPECT_EQ(r["answers"][2], Json({{"error", "The call ended without an answer."}}));
  EXPECT_EQ(r["after"], Json({{"after", true}}));
}

// A flood of calls answered at once is answered whole; calls left waiting past the bound are
// refused at once, the others answered late, and once they are the window takes as many again.
TEST_F(PageBridgeTest, AFloodIsAnsweredOrRefusedAndTheWindowTakesCallsAfterIt) {
  const std::string refusal = "The window has too many calls waiting for an answer.";
  const std::string ended = "The call ended without an answer.";
  host_.held_commands = {"hold"};
  ASSERT_TRUE(backend_->create_window(window_def("main", "flood.html")).ok());
  ASSERT_TRUE(run_until(
      *backend_, [&] { return reports("flooded").size() == 1; }, 300s));
  EXPECT_EQ(reports("flooded").front().args["now"], Json::parse(R"({"values":10000,"errors":{}})"));

  // The refusals come back at once, the held calls only once the test answers them.
  ASSERT_TRUE(page_state("main", "return window.settled === 500;", 300s));
  ASSERT_EQ(host_.held.size(), 1000u);
  for (std::size_t i = 0; i < host_.held.size(); ++i) host_.held[i].resolve(Json(i));
  host_.held.clear();
  ASSERT_TRUE(run_until(
      *backend_, [&] { return reports("late").size() == 1; }, 300s));
  EXPECT_EQ(reports("late").front().args["late"],
            Json({{"values", 1000}, {"errors", {{refusal, 500}}}}));

  ASSERT_TRUE(run_until(
      *backend_, [&] { return host_.held.size() == 1000; }, 300s));
  host_.held.clear();
  ASSERT_TRUE(run_until(
      *backend_, [&] { return reports("flood-end").size() == 1; }, 300s));
  const Json end = reports("flood-end").front().args;
  EXPECT_EQ(end["dropped"], Json({{"values", 0}, {"errors", {{ended, 1000}}}}));
  EXPECT_EQ(end["after"], Json({{"after", true}}));
}

TEST_F(PageBridgeTest, MissingAssetIsAnsweredAndUnknownWindowRefused) {
  host_.assets.erase("/fixture.js");
  ASSERT_TRUE(backend_->create_window(window_def("main", "index.html")).ok());
  ASSERT_TRUE(run_until(*backend_, [&] {
    return std::count(host_.asset_requests.begin(), host_.asset_requests.end(), "/fixture.js") > 0;
  }));
  // The page finished loading although its script was not found: no request was left waiting.
  EXPECT_FALSE(backend_->deliver_event("nobody", "tick", "1").ok());
  EXPECT_FALSE(backend_->window_op("nobody", WindowOp::Show).ok());
  EXPECT_FALSE(backend_->is_visible("nobody").ok());
  EXPECT_FALSE(backend_->create_window(window_def("main", "index.html")).ok());
}

}  // namespace
}  // namespace desktop
