// Saves and updates killed half-way leave temporary files behind (a settings record with the API
// key, partial downloads, partial program files). The next start of the real program removes
// every one of them, leaves alone the download another instance is still making, and goes on
// from the last saved record or the one after it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>

#include "loopback_server.hpp"
#include "minisign_tool.hpp"
#include "page_driver.hpp"
#include "program.hpp"

namespace quorvane::e2e {
namespace {

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
const std::string kSaveLoop = SETTINGS_SAVE_LOOP;
const std::string kOldProbe = UPDATER_PROBE_OLD;
const std::string kNewProbe = UPDATER_PROBE_NEW;
const std::string kCertDir = HTTP_TEST_CERT_DIR;

constexpr int kSaveKills = 200;
constexpr int kUpdateKills = 20;

std::vector<std::string> names_in(const fs::path& folder, const std::string& prefix = "") {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The N of the record "record-N" that settings.json holds, or -1.
long record_on_file(const fs::path& file) {
  std::smatch found;
  const std::string text = read_file(file);
  static const std::regex record("\"gameName\": \"record-([0-9]+)\"");
  return std::regex_search(text, found, record) ? std::stol(found[1]) : -1;
}

// The last number a save loop printed.
long last_reported(const std::string& output) {
  long last = -1;
  std::size_t start = 0;
  while (start < output.size()) {
    const auto end = output.find('\n', start);
    if (end == std::string::npos) break;  // a line cut by the kill
    last = std::stol(output.substr(start, end - start));
    start = end + 1;
  }
  return last;
}

void kill_now(Program& program) {
  ::kill(program.pid(), SIGKILL);
  ASSERT_TRUE(program.wait_for_exit(30s));
}

// Creations in one folder, for a kill at the moment a file of a given name appears.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~CreationWatch() { ::close(fd_); }
  // True once an entry whose name starts with `prefix` was created, or false after the time-out.
  bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd watched{fd_, POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && std::string_view(event->name).starts_with(prefix)) return true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    return false;
  }

 private:
  int fd_;
};

// A release server whose package download can be held half-way; it tells how much it has sent.
class ReleaseServer {
 public:
  ReleaseServer(std::string package, std::string signature)
      : package_(std::move(package)), signature_(std::move(signature)) {}

  std::string endpoint() const { return server_.url("/latest.json"); }
  std::size_t package_size() const { return package_.size(); }
  // Waits until some download has sent at least `bytes` of the package.
  bool wait_for_sent(std::size_t bytes, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sent_ >= bytes; });
  }
  void reset_sent() {
    std::lock_guard lock(mutex_);
    sent_ = 0;
  }
  // Downloads stop half-way until released.
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }

 private:
  void handle(http_test::Exchange& ex) {
    if (ex.request().target == "/latest.json") {
      ex.reply(200, "OK",
               R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":")" +
                   server_.url("/1.1.0/quorvane-test") + R"(","signature":")" + signature_ +
                   R"("}}})");
      return;
    }
    if (ex.request().target != "/1.1.0/quorvane-test") {
      ex.reply(404, "Not Found", "");
      return;
    }
    ex.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size()) +
            "\r\nContent-Type: application/octet-stream\r\n\r\n");
    // In slices with short pauses, so that a kill lands in the download.
    const std::size_t slice = package_.size() / 10 + 1;
    for (std::size_t at = 0; at < package_.size(); at += slice) {
      const auto part = std::string_view(package_).substr(at, slice);
      ex.send(part);
      {
        std::unique_lock lock(mutex_);
        sent_ = std::max(sent_, at + part.size());
        changed_.notify_all();
        if (at + part.size() >= package_.size() / 2) {
          changed_.wait_for(lock, 60s, [&] { return !held_; });
        }
      }
      if (!ex.wait_for(20ms)) return;
    }
  }

  std::string package_;
  std::string signature_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t sent_ = 0;
  bool held_ = false;
  http_test::LoopbackServer server_{
      [this](http_test::Exchange& ex) { handle(ex); },
      http_test::TlsIdentity{kCertDir + "/loopback.pem", kCertDir + "/loopback.key"}};
};

TEST(Leftovers, TheNextStartRemovesWhatKilledSavesAndUpdatesLeftAndKeepsTheLastRecord) {
  http_test::NoProxyEnvironment direct;
  Session session("leftovers");
  const fs::path tmp = session.root / "tmp";
  const fs::path bin = session.root / "prefix" / "bin";
  const fs::path installed = bin / "quorvane-test";
  const std::string install_prefix = ".quorvane-test.update-";
  fs::create_directories(bin);

  // Saves killed at every stage: right after the first, second or third save returned, that is
  // somewhere in the next one.
  long next = 1;
  for (int round = 0; round < kSaveKills; ++round) {
    Program saver(kSaveLoop, session,
                  {{"SAVE_LOOP_FOLDER", session.config_dir().string()},
                   {"SAVE_LOOP_FIRST", std::to_string(next)}},
                  "saves");
    const int wanted = 1 + round % 3;
    ASSERT_TRUE(eventually([&] {
      return last_reported(saver.standard_output()) >= next + wanted - 1 || !saver.running();
    })) << "round "
        << round;
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    kill_now(saver);
    const long last = last_reported(saver.standard_output());
    const long on_file = record_on_file(session.settings_file());
    ASSERT_TRUE(on_file == last || on_file == last + 1)
        << "round " << round << ": saved up to " << last << ", the file holds " << on_file;
    next = on_file + 1;
  }
  ASSERT_FALSE(names_in(session.config_dir(), "settings.json.tmp-").empty())
      << "no kill landed in a save";

  // Updates killed in the download and in the install, by the updater the program uses.
  const std::string old_program = read_file(kOldProbe);
  const std::string new_program = read_file(kNewProbe);
  updater_test::MinisignKey key(session.root, "release");
  write_file(session.root / "release" / "quorvane-test", new_program);
  ReleaseServer server(new_program, updater_test::base64(key.sign(
                                        session.root / "release" / "quorvane-test",
                                        "version:1.1.0 file:quorvane-test platform:linux-x86_64")));
  const std::map<std::string, std::string> probe_environment = {
      {"UPDATER_PROBE_ENDPOINT", server.endpoint()},
      {"UPDATER_PROBE_PUBKEY", key.public_key_base64()},
      {"UPDATER_PROBE_CA_FILE", kCertDir + "/ca.pem"}};
  for (int round = 0; round < kUpdateKills; ++round) {
    SCOPED_TRACE("update round " + std::to_string(round));
    write_file(installed, old_program);
    ::chmod(installed.c_str(), 0755);
    server.reset_sent();
    CreationWatch downloads(tmp);
    CreationWatch installs(bin);
    Program updating(installed.string(), session, probe_environment, "update");
    // Where the kill lands: download folder made, package half received, install file made,
    // package fully sent.
    bool reached = false;
    switch (round % 4) {
      case 0:
        reached = downloads.wait_for("quorvane-update-", 30s);
        break;
      case 1:
        reached = server.wait_for_sent(server.package_size() / 2, 30s);
        break;
      case 2:
        reached = installs.wait_for(install_prefix, 30s);
        break;
      case 3:
        reached = server.wait_for_sent(server.package_size(), 30s);
        break;
    }
    ASSERT_TRUE(reached) << updating.standard_output();
    kill_now(updating);
    const std::string after = read_file(installed);
    EXPECT_TRUE(after == old_program || after == new_program) << "the program file is whole";
  }
  ASSERT_FALSE(names_in(tmp, "quorvane-update-").empty()) << "no kill left a download";
  ASSERT_FALSE(names_in(bin, install_prefix).empty()) << "no kill left an install file";

  // Another instance (of other settings) downloading at the same time, held half-way.
  const fs::path other_bin = session.root / "other" / "bin";
  fs::create_directories(other_bin);
  write_file(other_bin / "quorvane-test", old_program);
  ::chmod((other_bin / "quorvane-test").c_str(), 0755);
  const auto before_other = names_in(tmp, "quorvane-update-");
  server.reset_sent();
  server.hold(true);
  Program other((other_bin / "quorvane-test").string(), session, probe_environment, "other");
  ASSERT_TRUE(server.wait_for_sent(server.package_size() / 2, 30s)) << other.standard_output();
  std::vector<std::string> live;
  for (const auto& name : names_in(tmp, "quorvane-update-")) {
    if (!std::binary_search(before_other.begin(), before_other.end(), name)) live.push_back(name);
  }
  ASSERT_EQ(live.size(), 1u);

  std::cout << "left before the start: "
            << names_in(session.config_dir(), "settings.json.tmp-").size() << " settings records, "
            << names_in(tmp, "quorvane-update-").size() - 1 << " downloads and "
            << names_in(bin, install_prefix).size() << " install files" << std::endl;

  // The next start of the program itself.
  const long record = record_on_file(session.settings_file());
  fs::copy_file(kTestProgram, installed, fs::copy_options::overwrite_existing);
  ::chmod(installed.c_str(), 0755);
  const auto socket = session.root / "page.sock";
  Program program(installed.string(), session, {{"QUORVANE_TEST_PAGE_SOCKET", socket.string()}});
  PageDriver driver(socket);
  ASSERT_TRUE(driver.wait_for_page("main")) << program.standard_error();

  EXPECT_EQ(names_in(session.config_dir(), "settings.json.tmp"), std::vector<std::string>{});
  EXPECT_EQ(names_in(bin), std::vector<std::string>{"quorvane-test"});
  EXPECT_EQ(names_in(tmp, "quorvane-update-"), live) << "only the download under way is left";
  auto stored = driver.run("main", "return await window.__desktop.invoke('get_settings');");
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(stored.value["gameName"], "record-" + std::to_string(record));
  EXPECT_EQ(stored.value["apiKey"], "sk-kill-loop-0123456789");

  // The other instance's download was not disturbed: it installs and restarts as 1.1.0.
  server.hold(false);
  EXPECT_EQ(other.wait_for_exit(60s), 0) << other.standard_output();
  EXPECT_EQ(read_file(other_bin / "quorvane-test"), new_program);
  EXPECT_EQ(names_in(tmp, "quorvane-update-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvane::e2e
