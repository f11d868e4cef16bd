#pragma once
// HTTP/1.1 client for talking to remote APIs: POST with a JSON or multipart body, bearer
// authentication, one time-out for the whole exchange. HTTPS only unless a test allows plain
// HTTP; certificates are checked against the system store; proxies come from the environment.

#include <chrono>
#include <memory>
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

// The reply to a request whose head arrived. `body` fails when the connection broke or the time
// ran out while the body was being read.
struct Reply {
  long status = 0;
  base::Result<std::string> body = std::string();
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
  base::Result<Reply> post_json(std::string_view url, const Headers& headers,
                                std::string json_text) const;
  base::Result<Reply> post_form(std::string_view url, const Headers& headers,
                                const Form& form) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The value of an Authorization header for a bearer token.
std::string bearer(std::string_view token);

}  // namespace http
