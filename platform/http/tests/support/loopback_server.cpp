/*
 * Runs the test HTTP server and CONNECT proxy on loopback sockets. Each has an accept thread that
 * polls every 50 ms, so it notices the stopping_ flag set by its destructor. The server handles
 * one connection at a time: serve accepts, completes the TLS handshake when there is a context,
 * and serve_connection parses each request head and Content-Length body from a per-connection
 * buffer. It records the request under the mutex and hands an Exchange to the handler, repeating
 * until the handler closes or the peer leaves. The proxy gives each client a thread that reads a
 * CONNECT head and relays bytes both ways.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace http_test {
namespace {

// Poll period for every wait, which bounds how long a destructor waits before a thread notices
// stopping_.
constexpr int kPollMs = 50;

// Lowercases byte by byte for header-name comparison; the cast to unsigned char keeps tolower
// defined for bytes above 0x7F.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips only spaces and tabs, the optional whitespace around a header value.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Binding port 0 lets the kernel pick a free port, which getsockname reads back into `port`; on
// bind or listen failure the socket is closed before throwing.
int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits until `fd` is readable; false on time-out.
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // Both a time-out (0) and a poll error (-1) count as not readable; callers then loop and poll
  // again.
  return ::poll(&p, 1, timeout_ms) > 0;
}

// Writing to a socket the client has closed would otherwise kill the test process with SIGPIPE,
// which matters for SSL_write because it cannot take MSG_NOSIGNAL.
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  // Linear scan with both names lowercased, so among duplicates the earliest in request order is
  // returned.
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

// Counts every header of that name, including the duplicates that header() hides.
std::size_t RecordedRequest::header_count(std::string_view name) const {
  const std::string wanted = lower(name);
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == wanted; }));
}

// Owns one accepted socket, its SSL object when TLS is on, and the bytes read but not yet
// consumed; its destructor shuts TLS down and closes the socket, so leaving the scope in serve
// ends the connection.
struct LoopbackServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffer;

  ~Connection() {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
  }

  // Appends what is available; false on end of stream or error.
  bool read_more(const LoopbackServer& server) {
    for (;;) {
      // Bytes that OpenSSL has already decrypted do not make the socket readable, so the poll is
      // skipped while SSL_pending reports any. Otherwise stopping_ is checked between 50 ms polls,
      // so a silent client cannot hold up the destructor.
      if (ssl == nullptr || SSL_pending(ssl) == 0) {
        {
          std::lock_guard lock(server.mutex_);
          if (server.stopping_) return false;
        }
        if (!readable(fd, kPollMs)) continue;
      }
      char chunk[16384];
      if (ssl != nullptr) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) {
          const int error = SSL_get_error(ssl, n);
          // WANT_READ means only part of a TLS record has arrived; go back to polling for the
          // rest.
          if (error == SSL_ERROR_WANT_READ) continue;
          return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // 0 is an orderly close by the peer and a negative value is an error; both end the
      // connection.
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // At most 1 MiB per call keeps the size within the int that SSL_write takes; a short write
      // loops with the remainder.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      const long n = ssl != nullptr
                         ? SSL_write(ssl, bytes.data(), chunk)
                         : ::send(fd, bytes.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
      // A write that fails or writes nothing means the peer is gone; Exchange::send passes the
      // false on.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// The certificate chain and key are loaded before the socket and thread exist, so a bad path
// throws with no thread running; ssl_context_ is stored as void* and cast back at each use.
LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsIdentity> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
  ignore_sigpipe();
  if (tls_) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, tls_->certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls_->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (context) SSL_CTX_free(context);
      throw std::runtime_error("could not load the test certificate " + tls_->certificate_file);
    }
    ssl_context_ = context;
  }
  listener_ = listen_on_loopback(port_);
  // Started last, because serve reads listener_ and port_.
  thread_ = std::thread([this] { serve(); });
}

// Sets stopping_ under the mutex, wakes any handler blocked in wait_for, then joins; the accept
// and read loops see the flag within one poll. The listener is closed only after the join, so
// serve never polls a closed descriptor.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  thread_.join();
  ::close(listener_);
  if (ssl_context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// Returns a copy, so the test can inspect it while the server thread keeps appending.
std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool LoopbackServer::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // With a predicate, wait_for returns true when stopping_ became true, so the negation is true
  // only when the whole duration passed; a handler's wait_for(80s) returns true after 80 s unless
  // the server is destroyed first.
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

// Serves each connection to its end before accepting the next, so a second client waits in the
// backlog of 16 meanwhile.
void LoopbackServer::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!readable(listener_, kPollMs)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Counted at accept, before the handshake, so connections whose TLS handshake fails are
      // counted too.
      ++connections_;
    }
    Connection connection;
    connection.fd = fd;
    if (ssl_context_ != nullptr) {
      connection.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_context_));
      SSL_set_fd(connection.ssl, fd);
      if (SSL_accept(connection.ssl) != 1) {
        // A client that refuses our certificate ends the handshake here.
        ERR_clear_error();
        // The Connection destructor frees the SSL object and closes the socket as the loop moves
        // on.
        continue;
      }
    }
    serve_connection(connection);
  }
}

// Loops over keep-alive requests on one connection; bytes past a body stay in the buffer and begin
// the next request.
void LoopbackServer::serve_connection(Connection& connection) {
  for (;;) {
    std::size_t head_end;
    while ((head_end = connection.buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!connection.read_more(*this)) return;
    }
    RecordedRequest request;
    const std::string head = connection.buffer.substr(0, head_end);
    // Drops the head and its blank line (4 bytes), so the buffer now starts at the body.
    connection.buffer.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    // For "GET /v1/x HTTP/1.1", first_space is 3 and second_space is 9, so the method is "GET",
    // the target is substr(4, 5), "/v1/x", and the version is "HTTP/1.1".
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    request.version = request_line.substr(second_space + 1);
    // Each pass takes the text after the previous CRLF; the last header line has no CRLF inside
    // head, so find gives npos and the loop ends after it. Lines without a colon are skipped.
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string_view line = std::string_view(head).substr(
          start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim(line.substr(colon + 1))));
    }
    std::size_t length = 0;
    // Without Content-Length the body is taken as empty.
    if (const auto value = request.header("Content-Length")) length = std::stoul(*value);
    while (connection.buffer.size() < length) {
      if (!connection.read_more(*this)) return;
    }
    request.body = connection.buffer.substr(0, length);
    connection.buffer.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so requests() shows the request even if the handler
      // stalls or the client gives up.
      requests_.push_back(request);
    }
    Exchange exchange(*this, connection, std::move(request));
    handler_(exchange);
    // A handler that does not call close() leaves the connection open for the next request.
    if (exchange.close_) return;
  }
}

bool Exchange::send(std::string_view bytes) { return connection_.write_all(bytes); }

// Writes head and body in two sends and ignores their results, so a peer that has gone just misses
// the reply.
void Exchange::reply(int status, std::string_view reason, std::string_view body,
                     std::string_view content_type) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  head += "Content-Type: " + std::string(content_type) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  send(head);
  send(body);
}

void send_endless_body(Exchange& exchange, std::string_view head, bool chunked) {
  if (!exchange.send(head)) return;
  const std::string block(64 << 10, '\0');
  // The chunk-size line "10000" is hex for 65536, the size of the block; 4096 blocks give the 256
  // MiB cap.
  const std::string chunk = "10000\r\n" + block + "\r\n";
  // Stops at the first failed send, that is, once the client has closed.
  for (int i = 0; i < 4096 && exchange.send(chunked ? chunk : block); ++i) {
  }
  // Makes serve_connection return after the handler, so the connection is dropped instead of read
  // for another request.
  exchange.close();
}

ConnectProxy::ConnectProxy() {
  ignore_sigpipe();
  listener_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

// The accept thread is joined first so no tunnel thread is added while tunnels_ is being joined;
// each tunnel sees stopping_ within one poll.
ConnectProxy::~ConnectProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
  for (auto& t : tunnels_) t.join();
  ::close(listener_);
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!readable(listener_, kPollMs)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A thread per client keeps a long-lived tunnel from blocking later CONNECTs; the threads are
    // kept for the destructor to join.
    tunnels_.emplace_back([this, fd] { tunnel(fd); });
  }
}

void ConnectProxy::tunnel(int client) {
  const auto stopping = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (stopping()) return (void)::close(client);
    if (!readable(client, kPollMs)) continue;
    char chunk[4096];
    const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
    if (n <= 0) return (void)::close(client);
    head.append(chunk, static_cast<std::size_t>(n));
  }
  // "CONNECT 127.0.0.1:port HTTP/1.1"; only loopback targets are tunnelled.
  const auto first_space = head.find(' ');
  const std::string target =
      head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so refused targets also appear in targets().
    targets_.push_back(target);
  }
  const auto colon = target.rfind(':');
  const std::string host = target.substr(0, colon);
  if (head.rfind("CONNECT ", 0) != 0 || (host != "127.0.0.1" && host != "localhost")) {
    const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    ::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    return (void)::close(client);
  }
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1))));
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    ::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    ::close(upstream);
    return (void)::close(client);
  }
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  ::send(client, established.data(), established.size(), MSG_NOSIGNAL);
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  while (!stopping()) {
    if (::poll(fds, 2, kPollMs) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are handled like data so that recv reports the close (0 or an error)
      // and the tunnel ends.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[16384];
      const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      ::send(fds[1 - i].fd, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    // Either side closing ends both directions; both sockets are closed below.
    if (closed) break;
  }
  ::close(upstream);
  ::close(client);
}

// Saves the previous value, or its absence, before changing anything so the destructor can restore
// either state; the getenv result is copied at once because setenv may change it.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// Each ScopedEnv is held by unique_ptr because its deleted copy constructor also rules out moving;
// destroying the vector restores all eight variables, no_proxy and NO_PROXY included.
NoProxyEnvironment::NoProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    saved_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
}

}  // namespace http_test
