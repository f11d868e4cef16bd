#pragma once
// The test's side of the test build's page driver: runs the test's own scripts in the program's
// pages over QUORVANE_TEST_PAGE_SOCKET, and reads the events QUORVANE_TEST_EVENT_LOG recorded.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::e2e {

struct ScriptResult {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

class PageDriver {
 public:
  explicit PageDriver(std::filesystem::path socket) : socket_(std::move(socket)) {}

  // Runs `script` (the body of an async function; `args` is a variable in it) in the page of
  // `window`, connecting again until the program listens or `timeout` passes.
  ScriptResult run(const std::string& window, const std::string& script,
                   const nlohmann::json& args = nlohmann::json::object(),
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int fd = -1;
    while ((fd = connect_once()) < 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return {false, nullptr, "The program's page driver does not answer."};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const nlohmann::json request{{"window", window}, {"script", script}, {"args", args}};
    const std::string line = request.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      ssize_t n = write(fd, line.data() + sent, line.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    close(fd);
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object()) return {false, nullptr, "The page driver's reply is not JSON."};
    if (parsed.value("ok", false)) return {true, parsed["value"], ""};
    return {false, nullptr, parsed.value("error", std::string("The script failed."))};
  }

  // Waits until the window shows the program's page, loaded (a script run before that runs in
  // the empty document a web view starts with).
  bool wait_for_page(const std::string& window,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return wait_until(window,
                      "return location.pathname === '/index.html' && "
                      "document.readyState === 'complete';",
                      timeout);
  }

  // Polls `script`, which returns a boolean, every 50 ms until it returns true.
  bool wait_until(const std::string& window, const std::string& script,
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto result = run(window, script, nlohmann::json::object(), timeout);
      if (result.ok && result.value == true) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  int connect_once() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) {
      if (fd >= 0) close(fd);
      return -1;
    }
    path.copy(address.sun_path, path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::filesystem::path socket_;
};

// The events logged so far, one JSON value a line.
inline std::vector<nlohmann::json> read_event_log(const std::filesystem::path& file) {
  std::vector<nlohmann::json> events;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) events.push_back(std::move(value));
  }
  return events;
}

}  // namespace quorvane::e2e
