#pragma once
// HTTP/1.1 client for talking to remote APIs: POST with a JSON or multipart body, bearer
// authentication, GET streamed chunk by chunk, one time-out for the whole exchange. HTTPS only
// unless a test allows plain HTTP; certificates are checked against the system store; proxies come
// from the environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "http/form.hpp"

namespace http {

inline constexpr std::chrono::milliseconds kDefaultTimeout{75'000};

struct ClientOptions {
  // Bounds each request from the start of connecting until its body has been read.
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // Loopback test servers speak plain HTTP; everything else must be HTTPS.
  bool allow_plain_http = false;
  // A certificate bundle to trust instead of the system store (tests with a throwaway CA).
  std::string ca_file;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The most body bytes a request takes: one figure for a 2xx reply, one for any other. Reading
// stops as soon as a body passes its figure, so a reply of any size costs at most that much.
struct BodyLimit {
  std::size_t success = std::numeric_limits<std::size_t>::max();
  std::size_t failure = std::numeric_limits<std::size_t>::max();
};

// The reply to a request whose head arrived. `body` fails when the connection broke, the time
// ran out while the body was being read, or the body passed its limit (`too_large` then says
// so; its failure text is only the client's own).
struct Reply {
  long status = 0;
  base::Result<std::string> body = std::string();
  bool too_large = false;
};

// A GET whose body is handed over chunk by chunk as it arrives. Returning false from a callback
// stops the transfer (the outcome is then `stopped`).
struct StreamSink {
  // The final reply head: its status and the announced body length, if any.
  std::function<bool(long status, std::optional<std::uint64_t> length)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

struct StreamOutcome {
  long status = 0;
  bool complete = false;   // the whole body arrived
  bool timed_out = false;  // the client's time-out ran out
  bool stopped = false;    // a callback stopped the transfer
  std::string error;       // what went wrong when not complete
};

// One client holds one connection cache: requests made through it reuse connections, and
// destroying it closes them. Requests through one client run one at a time.
class Client {
 public:
  static base::Result<Client> create(ClientOptions options = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // A failure here means the request was not sent or no reply head arrived.
  base::Result<Reply> post_json(std::string_view url, const Headers& headers, std::string json_text,
                                BodyLimit limit = {}) const;
  base::Result<Reply> post_form(std::string_view url, const Headers& headers, const Form& form,
                                BodyLimit limit = {}) const;

  StreamOutcome get_stream(std::string_view url, const StreamSink& sink) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The value of an Authorization header for a bearer token.
std::string bearer(std::string_view token);

}  // namespace http
