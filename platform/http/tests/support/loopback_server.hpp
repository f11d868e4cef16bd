#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests: it records every request and lets the test
// write the reply byte by byte (delays, stalls, cut bodies). Optionally speaks TLS.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace http_test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct TlsIdentity {
  std::string certificate_file;  // PEM, leaf first
  std::string key_file;
};

class Exchange;

class LoopbackServer {
 public:
  using Handler = std::function<void(Exchange&)>;
  explicit LoopbackServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}{path}" (https for a TLS server).
  std::string url(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;
  std::size_t connections() const;

  // Sleeps, returning early (false) when the server is being stopped.
  bool wait_for(std::chrono::milliseconds duration);

 private:
  struct Connection;
  void serve();
  void serve_connection(Connection& connection);

  Handler handler_;
  std::optional<TlsIdentity> tls_;
  void* ssl_context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  int active_fd_ = -1;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
  std::thread thread_;

  friend class Exchange;
};

// One request on a connection, handed to the handler. Whatever the handler sends is written as
// is; the connection is closed after the handler when it calls close() (or on an error).
class Exchange {
 public:
  const RecordedRequest& request() const { return request_; }
  // False once the peer has gone (the connection is then broken for good).
  bool send(std::string_view bytes);
  // A complete reply with Content-Length.
  void reply(int status, std::string_view reason, std::string_view body,
             std::string_view content_type = "application/json");
  void close() { close_ = true; }
  bool wait_for(std::chrono::milliseconds duration) { return server_.wait_for(duration); }

 private:
  friend class LoopbackServer;
  Exchange(LoopbackServer& server, LoopbackServer::Connection& connection, RecordedRequest request)
      : server_(server), connection_(connection), request_(std::move(request)) {}
  LoopbackServer& server_;
  LoopbackServer::Connection& connection_;
  RecordedRequest request_;
  bool close_ = false;
};

// Sends `head`, then body bytes (as 64 KiB chunks when `chunked`) until the peer goes away, at
// most 256 MiB, and closes the connection: a body without end for a client that stops reading.
void send_endless_body(Exchange& exchange, std::string_view head, bool chunked = false);

// A plain-HTTP CONNECT proxy on 127.0.0.1 that tunnels to loopback targets and records each
// CONNECT target ("host:port").
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  std::uint16_t port() const { return port_; }
  std::vector<std::string> targets() const;

 private:
  void serve();
  void tunnel(int client);
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::string> targets_;
  std::vector<std::thread> tunnels_;
  std::thread thread_;
};

// Sets or unsets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Unsets every proxy variable so that loopback requests go direct.
class NoProxyEnvironment {
 public:
  NoProxyEnvironment();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> saved_;
};

}  // namespace http_test
