/*
 * A test client is pointed at base(), and answer() sets the reply body for each target. The
 * constructor binds an ephemeral loopback port and starts an accept thread. That thread gives each
 * connection its own thread running serve_connection(), which reads until a request's head and
 * Content-Length body are complete, replies, then appends a Timing under mutex_. A benchmark calls
 * clear() before a take and timings() after it; both share mutex_ with the connection threads.
 */
#pragma once
// A keep-alive HTTP/1.1 server on loopback for the take benchmarks: it answers each target with a
// fixed body at once, and notes when each request's first byte arrived, when its last byte did,
// when the last byte of its reply left, and how long a WAV file inside its body plays.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class TimingServer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    std::string target;
    Clock::time_point first_byte;
    Clock::time_point last_byte;
    // Taken after the send loop ends, even when a send failed part way.
    Clock::time_point reply_sent;
    std::size_t body_bytes = 0;
    double wav_seconds = 0;  // of 16-bit mono audio in a RIFF file in the body, if any
  };

  // Binding port 0 lets the kernel pick a free port, which getsockname reads back for base(). The
  // accept thread starts last, once listener_ and port_ are set.
  TimingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down makes the blocked accept fail, so serve() returns. Each connection
  // thread ends only when its recv returns 0 or an error, so the destructor waits until every
  // client has closed its connection.
  ~TimingServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  // answer() keys are matched against the full request target, which includes this /v1 prefix.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  void answer(const std::string& target, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[target] = std::move(body);
  }
  // A copy, in the order requests completed across all connections.
  std::vector<Timing> timings() {
    std::lock_guard lock(mutex_);
    return timings_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    timings_.clear();
  }

 private:
  // Reads the sample rate at offset 24 and the data size at offset 40 of a 44-byte header that
  // starts at the first "RIFF". It divides by 2 bytes per sample, e.g. 64000 data bytes at 16000
  // Hz give 2.0 s. A truncated header or a zero rate gives 0.
  static double wav_seconds(const std::string& body) {
    const auto riff = body.find("RIFF");
    if (riff == std::string::npos || body.size() < riff + 44) return 0;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(body[riff + at]); };
    const std::uint32_t rate = byte(24) | byte(25) << 8 | byte(26) << 16 | byte(27) << 24;
    const std::uint32_t data =
        byte(40) | byte(41) << 8 | byte(42) << 16 | static_cast<std::uint32_t>(byte(43)) << 24;
    return rate == 0 ? 0 : static_cast<double>(data) / 2.0 / rate;
  }

  void serve() {
    while (!stopping_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      // Without Nagle coalescing, the small reply leaves at once, so reply_sent is not delayed.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      connections_.emplace_back([this, fd] { serve_connection(fd); });
    }
  }
  // The buffer is checked for a whole request before each recv, so several requests on one
  // kept-alive connection are answered in turn. first is set by the first recv after the previous
  // request, and reset once that request is recorded.
  void serve_connection(int fd) {
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    std::optional<Clock::time_point> first;
    for (;;) {
      const auto head_end = buffer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string head = buffer.substr(0, head_end);
        std::size_t length = 0;
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (auto at = lower.find("content-length:"); at != std::string::npos) {
          // 15 is the length of "content-length:". Without that header the body is taken as empty.
          length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
        }
        if (buffer.size() >= head_end + 4 + length) {
          // This is when the buffered bytes first hold the whole body, that is just after the recv
          // that completed it.
          const auto last = Clock::now();
          const auto space = head.find(' ');
          // The second token of the request line, e.g. "POST /v1/responses HTTP/1.1" gives
          // "/v1/responses".
          const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
          std::string body;
          {
            std::lock_guard lock(mutex_);
            // A target never passed to answer() gets an empty body, and operator[] adds it to
            // bodies_.
            body = bodies_[target];
          }
          const std::string reply =
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
              "Content-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
          std::size_t sent = 0;
          while (sent < reply.size()) {
            const auto n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
          // Only the body's first 4096 bytes are searched, so a RIFF header counts only if it lies
          // within them.
          const double seconds =
              wav_seconds(buffer.substr(head_end + 4, std::min<std::size_t>(length, 1 << 12)));
          {
            std::lock_guard lock(mutex_);
            timings_.push_back({target, *first, last, Clock::now(), length, seconds});
          }
          // Bytes of a following request stay in the buffer for the next pass.
          buffer.erase(0, head_end + 4 + length);
          first.reset();
          continue;
        }
      }
      const auto n = recv(fd, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      if (!first) first = Clock::now();
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
    }
    close(fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::vector<Timing> timings_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace bench
