#pragma once
// What a take of the real program needs around it: a loopback stand-in for the API, spoken audio
// made by espeak-ng, a watcher of one key's state on the X server, and the program's event log.

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "page_driver.hpp"

extern char** environ;

namespace quorvane::e2e {

// The API's three endpoints; each answers what the test set, and every request is kept.
class StandInApi {
 public:
  struct Answer {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string content_type = "application/json";
    // Writes the whole reply instead, when set (bodies without a length, without an end, ...).
    std::function<void(http_test::Exchange&)> write = nullptr;
  };
  // Decides the answer to one request; the default answers what answer() set.
  using Chooser = std::function<std::optional<Answer>(const http_test::RecordedRequest&)>;

  StandInApi()
      : server_([this](http_test::Exchange& exchange) {
          Answer answer;
          Chooser chooser;
          {
            std::lock_guard lock(mutex_);
            answer = answers_[exchange.request().target];
            chooser = chooser_;
          }
          if (chooser) {
            if (auto chosen = chooser(exchange.request())) answer = std::move(*chosen);
          }
          if (answer.write) {
            answer.write(exchange);
          } else {
            exchange.reply(answer.status, answer.reason, answer.body, answer.content_type);
          }
        }) {}

  std::string base() const { return server_.url("/v1"); }
  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_["/v1" + path] = std::move(a);
  }
  void choose(Chooser chooser) {
    std::lock_guard lock(mutex_);
    chooser_ = std::move(chooser);
  }
  std::vector<http_test::RecordedRequest> requests() const { return server_.requests(); }

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  Chooser chooser_;
  http_test::LoopbackServer server_;
};

inline std::string rewrite_reply(const std::string& text) {
  return nlohmann::json{{"output", {{{"content", {{{"type", "output_text"}, {"text", text}}}}}}}}
      .dump();
}

inline std::string pcm_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes(samples.size() * 2, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A WAV file's PCM format and its 16-bit samples.
struct Wav {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;
};

inline std::optional<Wav> read_wav(const std::string& bytes) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return std::nullopt;
  Wav wav;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav.channels = u16(body + 2);
      wav.rate = u32(body + 4);
      wav.bits = u16(body + 14);
    } else if (id == "data") {
      size = std::min(size, bytes.size() - body);
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
      return wav;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// Speech made by espeak-ng (22,050 Hz mono) as a microphone would hear it.
inline std::optional<Wav> spoken(const std::string& text, const std::filesystem::path& file) {
  std::string program = "espeak-ng", w = "-w", path = file.string(), words = text;
  char* argv[] = {program.data(), w.data(), path.data(), words.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return read_wav(content.str());
}

// A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or 0 when there is none.
inline std::size_t process_status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoul(line.substr(field.size() + 1));
    }
  }
  return 0;
}

// One event as the program logged it.
struct LoggedEvent {
  std::string event;
  std::string target;
  nlohmann::json payload;
};

inline std::vector<LoggedEvent> read_events(const std::filesystem::path& file) {
  std::vector<LoggedEvent> out;
  for (const auto& value : read_event_log(file)) {
    if (!value.is_object()) continue;
    out.push_back({value.value("event", ""), value.value("target", ""),
                   value.value("payload", nlohmann::json())});
  }
  return out;
}

// "phase" of each "app-status", "error: message" of each "app-error", "translation", "popup".
inline std::vector<std::string> phases(const std::vector<LoggedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.event == "app-status") out.push_back(e.payload.value("phase", "?"));
    if (e.event == "app-error") out.push_back("error: " + e.payload.get<std::string>());
    if (e.event == "translation") out.push_back("translation");
    if (e.event == "voice-translation-popup") out.push_back("popup");
  }
  return out;
}

}  // namespace quorvane::e2e
