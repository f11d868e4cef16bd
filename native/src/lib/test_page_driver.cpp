/*
 * Lets a test run scripts in the program's pages and record its events. A detached thread serves a
 * Unix socket: each JSON request line is evaluated in the named window, and the thread blocks on a
 * promise until one JSON answer line can be written. A separate observer appends every emitted
 * event to a file, with writes serialized by a shared mutex.
 */
#include "lib/test_page_driver.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/app.hpp"

namespace quorvane {
namespace {

using desktop::Json;

// Reads one byte at a time so nothing past the newline is consumed. A final line with no '\n'
// before end of stream is dropped, and the call returns false.
bool read_line(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (true) {
    ssize_t got = read(fd, &c, 1);
    if (got <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

void write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = write(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

Json answer(const desktop::App& app, const std::string& line) {
  Json request;
  try {
    request = Json::parse(line);
  } catch (const std::exception& e) {
    return {{"ok", false}, {"error", std::string("The request is not JSON: ") + e.what()}};
  }
  // A request must be an object whose "window" and "script" are strings; "args" defaults to an
  // empty object.
  if (!request.is_object() || !request.value("window", Json()).is_string() ||
      !request.value("script", Json()).is_string()) {
    return {{"ok", false}, {"error", "A request needs a window and a script."}};
  }
  // The promise is shared so the callback still owns it if it fires after this function has
  // stopped waiting.
  auto promise = std::make_shared<std::promise<Json>>();
  auto future = promise->get_future();
  app.evaluate_script(request["window"].get<std::string>(), request["script"].get<std::string>(),
                      request.value("args", Json::object()), [promise](base::Result<Json> value) {
                        if (value) {
                          promise->set_value(Json{{"ok", true}, {"value", *value}});
                        } else {
                          promise->set_value(Json{{"ok", false}, {"error", value.error()}});
                        }
                      });
  // After 30 s the answer reports a timeout, and a later completion fills a promise that nobody
  // reads.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return {{"ok", false}, {"error", "The script did not finish within 30 s."}};
  }
  return future.get();
}

}  // namespace

void serve_page_driver(const desktop::App& app, const std::filesystem::path& socket_path) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  if (listener < 0 || path.size() >= sizeof(address.sun_path)) {
    std::cerr << "The page driver could not listen on " << path << ".\n";
    if (listener >= 0) close(listener);
    return;
  }
  path.copy(address.sun_path, path.size());
  // Removes a socket file left by an earlier run, because bind fails on an existing path. The
  // umask of 0077 makes the new socket owner-only.
  unlink(path.c_str());
  const mode_t old_mask = umask(0077);
  const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  umask(old_mask);
  if (!bound || listen(listener, 8) != 0) {
    std::cerr << "The page driver could not listen on " << path << ".\n";
    close(listener);
    return;
  }
  // Lives as long as the process; each connection is served to its end in turn.
  std::thread([app, listener] {
    while (true) {
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string line;
      while (read_line(client, line)) write_all(client, answer(app, line).dump() + "\n");
      close(client);
    }
  }).detach();
}

void log_events_to(const desktop::App& app, const std::filesystem::path& log_file) {
  // Mode "ae" appends and sets close-on-exec. The deleter closes the file once the last copy held
  // by the observer is gone.
  auto file = std::shared_ptr<std::FILE>(std::fopen(log_file.c_str(), "ae"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file) {
    std::cerr << "The event log " << log_file.string() << " could not be opened.\n";
    return;
  }
  auto mutex = std::make_shared<std::mutex>();
  app.observe_events([file, mutex](const std::optional<std::string>& target, std::string_view event,
                                   const std::string& payload) {
    Json line{{"event", std::string(event)},
              {"target", target ? *target : std::string("*")},
              {"payload", Json::parse(payload, nullptr, false)}};
    std::lock_guard lock(*mutex);
    // The replace handler substitutes invalid UTF-8 instead of throwing. Flushing after each line
    // keeps the log current for a reader.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::fflush(file.get());
  });
}

}  // namespace quorvane
