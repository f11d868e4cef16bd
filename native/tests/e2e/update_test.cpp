// The self-update in the real program: a copy installed in a folder of the test's own finds a
// newer release on a loopback HTTPS server, "Update now" downloads it with progress, and the
// program comes back as the new version with its settings as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "loopback_server.hpp"
#include "minisign_tool.hpp"
#include "page_driver.hpp"
#include "program.hpp"

namespace quorvane::e2e {
namespace {

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
const std::string kNextProgram = QUORVANE_TEST_NEXT_PROGRAM;
const std::string kCertDir = HTTP_TEST_CERT_DIR;

constexpr const char* kVersionScript =
    "return await window.__desktop.invoke('plugin:app|version');";
constexpr const char* kLabelScript =
    "const b = document.querySelector('.update-notice .primary-button');"
    "return b ? b.textContent : null;";
constexpr const char* kSettingsScript = "return await window.__desktop.invoke('get_settings');";

TEST(SelfUpdate, UpdateNowInstallsTheNewVersionWithProgressAndKeepsTheSettings) {
  http_test::NoProxyEnvironment direct;
  Session session("update");
  updater_test::MinisignKey key(session.root, "release");
  const auto installed = session.root / "prefix" / "bin" / "quorvane-test";
  fs::create_directories(installed.parent_path());
  fs::copy_file(kTestProgram, installed);
  ::chmod(installed.c_str(), 0755);

  const std::string next = read_file(kNextProgram);
  const auto staged = session.root / "release" / "quorvane-test";
  write_file(staged, next);
  const std::string signature = updater_test::base64(
      key.sign(staged, "version:1.1.0 file:quorvane-test platform:linux-x86_64"));

  const std::string settings =
      R"({"apiKey":"sk-kept","gameName":"Valorant","voice":"echo","vibe":"none"})";
  write_file(session.settings_file(), settings);

  http_test::LoopbackServer server(
      [&](http_test::Exchange& ex) {
        if (ex.request().target == "/latest.json") {
          ex.reply(200, "OK",
                   R"({"version":"1.1.0","notes":"","platforms":{"linux-x86_64":{"url":")" +
                       server.url("/1.1.0/quorvane-test") + R"(","signature":")" + signature +
                       R"("}}})");
        } else if (ex.request().target == "/1.1.0/quorvane-test") {
          // In slices with short pauses, so that the page shows the download under way.
          ex.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(next.size()) +
                  "\r\nContent-Type: application/octet-stream\r\n\r\n");
          const std::size_t slice = next.size() / 20 + 1;
          for (std::size_t at = 0; at < next.size(); at += slice) {
            ex.send(std::string_view(next).substr(at, slice));
            if (!ex.wait_for(std::chrono::milliseconds(150))) return;
          }
        } else {
          ex.reply(404, "Not Found", "");
        }
      },
      http_test::TlsIdentity{kCertDir + "/loopback.pem", kCertDir + "/loopback.key"});

  const auto socket = session.root / "page.sock";
  const auto log = session.root / "events.jsonl";
  const auto descriptors = session.root / "descriptors.log";
  Program program(installed.string(), session,
                  {{"QUORVANE_TEST_PAGE_SOCKET", socket.string()},
                   {"QUORVANE_TEST_EVENT_LOG", log.string()},
                   {"QUORVANE_TEST_DESCRIPTOR_LOG", descriptors.string()},
                   {"QUORVANE_TEST_UPDATER_ENDPOINT", server.url("/latest.json")},
                   {"QUORVANE_TEST_UPDATER_PUBKEY", key.public_key_base64()},
                   {"QUORVANE_TEST_UPDATER_CA_FILE", kCertDir + "/ca.pem"}});
  PageDriver driver(socket);
  ASSERT_TRUE(driver.wait_for_page("main")) << program.standard_error();
  auto before = driver.run("main", kVersionScript);
  ASSERT_TRUE(before.ok) << before.error;
  EXPECT_EQ(before.value, "1.0.9");

  // The automatic check after start-up announces the new version.
  ASSERT_TRUE(
      driver.wait_until("main",
                        "const s = document.querySelector('.update-notice strong');"
                        "return s !== null && s.textContent === 'Quorvane 1.1.0 is available.';"))
      << program.standard_error();
  auto label = driver.run("main", kLabelScript);
  EXPECT_EQ(label.value, "Update now");

  auto clicked = driver.run("main",
                            "document.querySelector('.update-notice .primary-button').click();"
                            "return true;");
  ASSERT_TRUE(clicked.ok) << clicked.error;

  // The button's labels while the old program still runs; the driver stops answering when the
  // process is replaced.
  std::vector<std::string> labels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    auto seen = driver.run("main", kLabelScript, nlohmann::json::object(), std::chrono::seconds(1));
    if (!seen.ok || !seen.value.is_string()) break;
    if (labels.empty() || labels.back() != seen.value.get<std::string>()) {
      labels.push_back(seen.value.get<std::string>());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const std::regex partial("Downloading ([1-9]|[1-9][0-9])%");
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return std::regex_match(l, partial);
  })) << ::testing::PrintToString(labels);

  // Back as the new version, same process id (the program replaced itself), settings intact.
  ASSERT_TRUE(driver.wait_until("main",
                                "return await window.__desktop.invoke('plugin:app|version') === "
                                "'1.1.0';",
                                std::chrono::seconds(30)))
      << program.standard_error();
  EXPECT_TRUE(program.running());
  EXPECT_EQ(read_file(installed), next);
  // The first start's descriptors are the test's business; the restart hands the new program
  // only the standard three, whatever the old one's libraries had open.
  const std::string starts = read_file(descriptors);
  EXPECT_TRUE(starts.ends_with("\n0 1 2\n")) << starts;
  EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 2) << starts;
  auto stored = driver.run("main", kSettingsScript);
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(stored.value["apiKey"], "sk-kept");
  EXPECT_EQ(stored.value["gameName"], "Valorant");
  EXPECT_EQ(stored.value["voice"], "echo");

  // The new version's own check finds nothing newer: no notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto notice = driver.run("main", "return document.querySelector('.update-notice') === null;");
  EXPECT_TRUE(notice.ok && notice.value == true);

  std::set<std::string> kinds;
  std::uint64_t received = 0;
  for (const auto& event : read_event_log(log)) {
    if (event["event"] != "updater-download") continue;
    EXPECT_EQ(event["target"], "main");
    kinds.insert(event["payload"]["event"].get<std::string>());
    if (event["payload"]["event"] == "Started") {
      EXPECT_EQ(event["payload"]["contentLength"], next.size());
    }
    if (event["payload"]["event"] == "Progress") {
      received += event["payload"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"Started", "Progress", "Finished"}));
  EXPECT_EQ(received, next.size());
}

}  // namespace
}  // namespace quorvane::e2e
