/*
 * Sends HTTP requests through one libcurl easy handle per Client, whose connection cache carries
 * over from request to request. Client::create runs libcurl's process-wide setup once, then makes
 * the handle. Each request locks the client's mutex and resets the handle's options. It then sets
 * options that point at locals of the call, and runs curl_easy_perform. During the run, libcurl
 * calls the header and body callbacks, which fill a Transfer or Stream on the stack. When the run
 * ends, the pointers to those locals are cleared from the handle, so a later request never reaches
 * into a finished call's stack.
 */
#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace http {
namespace {

// Owning wrappers, so that every early return in perform frees whatever libcurl has handed out so
// far.
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;

// The result is kept in a static, so every later create reports the same failure without calling
// curl_global_init again. call_once makes that true even when clients are created from several
// threads.
base::Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return base::fail(curl_easy_strerror(code));
  return {};
}

bool has_line_break_or_nul(std::string_view text) {
  // The explicit length of 3 is needed because a string_view built from the bare literal would
  // stop at the embedded NUL and look only for CR.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What one transfer learns while it runs: the body, and whether the final reply head (not an
// interim 1xx one) has been received.
struct Transfer {
  // Grows only up to the limit for the reply's status; on_body refuses any chunk that would pass
  // it, so `body.size() <= limit` always holds.
  std::string body;
  // The status of the most recent status line, interim 1xx lines included. It is 0 when a line has
  // no space or no digits after it.
  long last_status = 0;
  bool final_head = false;
  BodyLimit limit;
  // Needed so on_body can ask libcurl for the announced Content-Length.
  CURL* handle = nullptr;
  // Tells a body refused for its size apart from every other write error that ends the transfer.
  bool too_large = false;
};

// libcurl calls this once per header line, status lines and the blank line that ends each head
// included. Take "HTTP/1.1 100 Continue", a blank line, "HTTP/1.1 200 OK", then a blank line. The
// first blank line leaves final_head false because the status is 100, and the second one sets it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
      }
    }
    transfer.last_status = status;
  } else if ((line == "\r\n" || line == "\n") && transfer.last_status >= 200) {
    transfer.final_head = true;
  }
  // Returning anything other than the full length would make libcurl abort the transfer.
  return size * count;
}

// Room for `needed` bytes (at most `limit`): twice the capacity, but never past `limit`, where a
// string's own growth would take a body just under its limit to nearly twice that. The bytes
// move to a new string reserved at that size: asking a string that holds some for more may
// round the request up to twice what it has.
void grow_within(std::string& body, std::size_t needed, std::size_t limit) {
  // Comparing against limit / 2 before doubling keeps 2 * capacity from overflowing, even when the
  // limit is SIZE_MAX. With a limit of 540,000, a capacity of 300,000 grows to 540,000 and not
  // 600,000; a capacity of 100,000 grows to 200,000.
  const std::size_t doubled = body.capacity() > limit / 2 ? limit : 2 * body.capacity();
  std::string grown;
  // The max covers a single chunk larger than the doubled capacity.
  grown.reserve(std::max(doubled, needed));
  grown.append(body);
  body.swap(grown);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // The limit follows the status of the head just received, so a 500 reply is held to the failure
  // figure.
  const bool success = transfer.last_status >= 200 && transfer.last_status <= 299;
  const std::size_t limit = success ? transfer.limit.success : transfer.limit.failure;
  // An announced length over the limit is refused before any of it is kept.
  curl_off_t announced = -1;
  // The announced length is looked up only while the body is still empty, which means on the first
  // chunk alone; later chunks keep announced at -1.
  if (transfer.body.empty()) {
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  }
  // limit - body.size() cannot wrap, because the body never exceeds its limit. For example, with a
  // limit of 1,000, a body of 900 and a chunk of 200, the chunk is 200 > 100 and is refused. A
  // body of exactly the limit passes.
  if ((announced >= 0 && static_cast<std::uint64_t>(announced) > limit) ||
      length > limit - transfer.body.size()) {
    transfer.too_large = true;
    // libcurl then ends curl_easy_perform with an error code, and perform tells this case apart
    // through too_large.
    return CURL_WRITEFUNC_ERROR;
  }
  // Room for an announced length at once; a body without one grows within its limit.
  if (announced > 0) {
    // The check above has already capped announced at the limit. An announced 0 skips this branch.
    transfer.body.reserve(static_cast<std::size_t>(announced));
  } else if (length > transfer.body.capacity() - transfer.body.size()) {
    grow_within(transfer.body, transfer.body.size() + length, limit);
  }
  transfer.body.append(data, length);
  return length;
}

// Reads one part's bytes where they are into curl's upload buffer; curl seeks back to the start
// when it has to send the body again (a reused connection that turned out closed).
class PartReader {
 public:
  // Keeps only a reference to the pieces, so the Form must outlive the request; post_form's const
  // Form& holds it for the whole of perform.
  explicit PartReader(const HeldBytes& bytes) : pieces_(bytes.pieces) {}

  static size_t read(char* buffer, size_t size, size_t count, void* self) {
    // Returning 0 tells libcurl that this part's data has ended.
    return static_cast<PartReader*>(self)->read_into(buffer, size * count);
  }
  static int seek(void* self, curl_off_t offset, int origin) {
    // Only absolute positions are supported; libcurl gets CANTSEEK for any other origin.
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<PartReader*>(self)->seek_to(static_cast<std::uint64_t>(offset))
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_FAIL;
  }

 private:
  size_t read_into(char* buffer, size_t room) {
    size_t written = 0;
    // Fills as much of the room as the pieces allow, crossing piece boundaries. Empty pieces give
    // n = 0 and are stepped over. With pieces of 1, 0 and 65,536 bytes and a room of 16,384, it
    // copies 1 byte, skips the empty piece, then copies 16,383 bytes of the third.
    while (written < room && piece_ < pieces_.size()) {
      const std::string_view rest = pieces_[piece_].substr(offset_);
      const size_t n = std::min(room - written, rest.size());
      std::memcpy(buffer + written, rest.data(), n);
      written += n;
      offset_ += n;
      if (offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
      }
    }
    return written;
  }
  bool seek_to(std::uint64_t position) {
    piece_ = 0;
    offset_ = 0;
    // With pieces of 1, 0 and 65,536 bytes, position 65,537 steps past all three and lands at
    // offset 0 of the fourth piece. Empty pieces are always stepped over, because any position is
    // >= 0.
    while (piece_ < pieces_.size() && position >= pieces_[piece_].size()) {
      position -= pieces_[piece_].size();
      ++piece_;
    }
    // A position exactly at the end is valid (nothing is left to read); one past it fails.
    if (piece_ == pieces_.size()) return position == 0;
    offset_ = static_cast<std::size_t>(position);
    return true;
  }

  const std::vector<std::string_view>& pieces_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

std::string describe(CURLcode code, const char* error_buffer) {
  // libcurl fills the error buffer with a message that names the specific cause, such as the
  // address that refused the connection. The generic text for the code is used only when the
  // buffer is empty.
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  EasyHandle easy;
  // Serialises requests because one easy handle cannot run two transfers at once; both perform and
  // stream hold it for their whole run.
  std::mutex busy;

  base::Result<Reply> perform(std::string_view url, const Headers& headers,
                              const std::string* json_text, const Form* form, BodyLimit limit);
  StreamOutcome stream(std::string_view url, const StreamSink& sink);
};

base::Result<Client> Client::create(ClientOptions options) {
  // Global setup must precede curl_easy_init.
  if (auto init = global_init(); !init) return init.failure();
  EasyHandle easy(curl_easy_init());
  if (!easy) return base::fail("libcurl could not create a transfer handle");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->easy = std::move(easy);
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const ClientOptions& Client::options() const { return impl_->options; }

base::Result<Reply> Client::post_json(std::string_view url, const Headers& headers,
                                      std::string json_text, BodyLimit limit) const {
  // The caller's headers are copied so Content-Type can be appended. json_text is a by-value
  // parameter that lives until perform returns, and POSTFIELDS points into it without copying.
  Headers all = headers;
  all.emplace_back("Content-Type", "application/json");
  return impl_->perform(url, all, &json_text, nullptr, limit);
}

base::Result<Reply> Client::post_form(std::string_view url, const Headers& headers,
                                      const Form& form, BodyLimit limit) const {
  // libcurl writes the multipart Content-Type itself, with its own boundary.
  return impl_->perform(url, headers, nullptr, &form, limit);
}

base::Result<Reply> Client::Impl::perform(std::string_view url, const Headers& headers,
                                          const std::string* json_text, const Form* form,
                                          BodyLimit limit) {
  std::lock_guard lock(busy);
  CURL* h = easy.get();
  // Reset clears every option left by the previous request but keeps the handle's open
  // connections, which is how requests reuse them.
  curl_easy_reset(h);

  HeaderList header_list;
  const auto add_header = [&](const std::string& line) {
    // For a list that is not empty, libcurl returns the same head pointer it was given. reset with
    // the pointer already held would free it, so release must come first. On failure, null comes
    // back and the old list stays owned.
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)header_list.release();
    header_list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : headers) {
    // A line break would end the header and start another one of the peer's choosing.
    if (name.empty() || has_line_break_or_nul(name) || has_line_break_or_nul(value) ||
        name.find(':') != std::string::npos) {
      return base::fail("a request header contains characters that cannot be sent");
    }
    if (!add_header(name + ": " + value)) return base::fail("out of memory");
  }
  // No "Expect: 100-continue" round trip before large uploads.
  if (!add_header("Expect:")) return base::fail("out of memory");

  // Declared before the body, which refers to them and goes first.
  std::vector<std::unique_ptr<PartReader>> readers;
  MimeHandle mime;
  // Each reader sits behind a unique_ptr, so the address handed to libcurl stays valid when the
  // vector reallocates.
  if (form != nullptr) {
    mime.reset(curl_mime_init(h));
    if (!mime) return base::fail("out of memory");
    for (const auto& part : form->parts()) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      // The first failing step skips the rest. The early return frees the mime object and the
      // readers it points to.
      CURLcode code = p ? CURLE_OK : CURLE_OUT_OF_MEMORY;
      if (code == CURLE_OK) code = curl_mime_name(p, part.name.c_str());
      if (code == CURLE_OK) {
        // Read where the bytes are: curl_mime_data would copy them.
        readers.push_back(std::make_unique<PartReader>(part.data));
        // Giving each part's size up front lets libcurl announce the whole body's length instead
        // of sending it chunked.
        code = curl_mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), PartReader::read,
                                 PartReader::seek, nullptr, readers.back().get());
      }
      if (code == CURLE_OK && !part.file_name.empty()) {
        code = curl_mime_filename(p, part.file_name.c_str());
      }
      if (code == CURLE_OK && !part.content_type.empty()) {
        code = curl_mime_type(p, part.content_type.c_str());
      }
      if (code != CURLE_OK) return base::fail(curl_easy_strerror(code));
    }
  }

  const std::string url_text(url);
  // Zeroed, so describe can tell whether libcurl wrote a message. It must stay alive until the
  // option is cleared after perform.
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.limit = limit;
  transfer.handle = h;
  const auto timeout_ms = static_cast<long>(options.timeout.count());

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A 3xx reply is returned as it is, with its own status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which is required when several threads use
  // libcurl.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // A value of 2 requires the certificate to match the host name, not merely to be signed by a
  // trusted authority.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  // The proxy's own "200 Connection established" head is not the reply's head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (mime) {
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size sends exactly json_text's bytes, even if they contain NUL, instead of a
    // strlen-measured prefix.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_text->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_text->size()));
  }

  const CURLcode code = curl_easy_perform(h);
  // Nothing of this request may outlive it inside the reused handle.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);

  // No final head means the exchange failed as a whole, even when libcurl reports success. The
  // cases covered are a refused connection, a time-out before the head, and a connection closed
  // before or inside the head.
  if (!transfer.final_head) {
    if (code == CURLE_OK) return base::fail("the server sent no reply");
    return base::fail(describe(code, error_buffer));
  }
  Reply reply;
  reply.status = transfer.last_status;
  if (code == CURLE_OK) {
    reply.body = std::move(transfer.body);
  } else if (transfer.too_large) {
    reply.too_large = true;
    // The figure is chosen by the same status test as in on_body, so it names the limit that was
    // actually applied.
    reply.body = base::fail(
        "the reply body is larger than " +
        std::to_string(reply.status >= 200 && reply.status <= 299 ? limit.success : limit.failure) +
        " bytes");
  } else {
    reply.body = base::fail(describe(code, error_buffer));
  }
  return reply;
}

namespace {

// A streamed transfer: the head is handed on once the final one is complete, then each chunk.
struct Stream {
  // Reuses Transfer only for header parsing; its body and limit stay unused here.
  Transfer head;
  const StreamSink* sink = nullptr;
  CURL* handle = nullptr;
  // Ensures on_head is called at most once, whether from the first chunk or after perform.
  bool head_passed = false;
  bool stopped = false;
};

size_t on_stream_header(char* data, size_t size, size_t count, void* user) {
  auto& stream = *static_cast<Stream*>(user);
  return on_header(data, size, count, &stream.head);
}

size_t on_stream_body(char* data, size_t size, size_t count, void* user) {
  auto& stream = *static_cast<Stream*>(user);
  const size_t length = size * count;
  // The head is handed on together with the first chunk, because the final head is complete by the
  // time any body bytes arrive. A false from on_head stops the transfer before any chunk is
  // passed.
  if (!stream.head_passed) {
    stream.head_passed = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(stream.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    if (stream.sink->on_head && !stream.sink->on_head(stream.head.last_status, total)) {
      stream.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // Absent callbacks count as accepting; zero-length calls are not passed on.
  if (length > 0 && stream.sink->on_chunk && !stream.sink->on_chunk({data, length})) {
    stream.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

}  // namespace

StreamOutcome Client::get_stream(std::string_view url, const StreamSink& sink) const {
  return impl_->stream(url, sink);
}

StreamOutcome Client::Impl::stream(std::string_view url, const StreamSink& sink) {
  std::lock_guard lock(busy);
  CURL* h = easy.get();
  // With POST options cleared and none set here, the reset leaves the handle making a GET.
  curl_easy_reset(h);
  const std::string url_text(url);
  char error_buffer[CURL_ERROR_SIZE] = {};
  Stream stream;
  stream.sink = &sink;
  stream.handle = h;

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The bytes are handed on exactly as sent: no transparent decompression.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_stream_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &stream);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_stream_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);

  CURLcode code = curl_easy_perform(h);
  // An empty body never reaches the body callback: hand the head on now.
  if (code == CURLE_OK && !stream.head_passed && stream.head.final_head) {
    stream.head_passed = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    // Stopping here has no transfer left to abort, but it still keeps the outcome from counting as
    // complete.
    if (sink.on_head && !sink.on_head(stream.head.last_status, total)) stream.stopped = true;
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

  StreamOutcome outcome;
  outcome.status = stream.head.last_status;
  outcome.stopped = stream.stopped;
  // A time-out is flagged whether or not the head had already arrived.
  outcome.timed_out = code == CURLE_OPERATION_TIMEDOUT;
  // A stop caused by a callback leaves error empty; only failures of libcurl or the server are
  // described.
  if (code == CURLE_OK && !stream.stopped) {
    if (stream.head.final_head) {
      outcome.complete = true;
    } else {
      outcome.error = "the server sent no reply";
    }
  } else if (!stream.stopped) {
    outcome.error = describe(code, error_buffer);
  }
  return outcome;
}

// The token is not checked. An empty one yields "Bearer " with a trailing space.
std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

}  // namespace http
