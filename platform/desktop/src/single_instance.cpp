// The single-instance guard: flock on a lock file, and a Unix socket beside it over which a
// later process hands over its arguments. Both live in an owner-only folder; the peer's uid is
// checked on both ends and messages are size-capped. Every descriptor is close-on-exec, so a
// restart (execv) gives the lock up to the new program image.

#include "desktop/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "app_core.hpp"
#include "desktop/process.hpp"

namespace desktop {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr auto kConnectPatience = std::chrono::seconds(3);

std::string errno_text() { return std::strerror(errno); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The guard's folder: in $XDG_RUNTIME_DIR when set, else a per-user folder in /tmp. It must be
// a real folder of ours that nobody else can enter.
base::Result<std::string> guard_folder(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
      identifier == "..") {
    return base::fail("The application identifier cannot name a folder.");
  }
  std::string folder;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    folder = std::string(runtime_dir) + "/" + identifier;
  } else {
    folder = "/tmp/" + identifier + "-" + std::to_string(getuid());
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::fail("Could not create the folder " + folder + ": " + errno_text() + ".");
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    return base::fail("The folder " + folder + " is not a folder of this user.");
  }
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    return base::fail("Could not restrict the folder " + folder + ": " + errno_text() + ".");
  }
  return folder;
}

base::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return base::fail("The socket path " + path + " is too long.");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == getuid();
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads until the peer closes its side; nothing when it sends more than `limit` bytes.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    if (data.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string current_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The later process's side: hand over the arguments and wait until they were taken.
base::Status hand_over(const std::string& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return address.failure();
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  Fd connection;
  for (;;) {
    connection = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid()) return base::fail("Could not open a socket: " + errno_text() + ".");
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address),
                  sizeof *address) == 0) {
      break;
    }
    // The running instance may hold the lock but not listen yet.
    if ((errno != ECONNREFUSED && errno != ENOENT && errno != EINTR) ||
        std::chrono::steady_clock::now() > deadline) {
      return base::fail("Could not reach the running instance: " + errno_text() + ".");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!peer_is_same_user(connection.get())) {
    return base::fail("The running instance belongs to another user.");
  }
  set_timeouts(connection.get(), std::chrono::seconds(5));
  Json message = {{"args", process_arguments()}, {"cwd", current_directory()}};
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kMaxMessage) return base::fail("The arguments are too long to hand over.");
  if (!write_all(connection.get(), text) || ::shutdown(connection.get(), SHUT_WR) != 0) {
    return base::fail("Could not hand the arguments over: " + errno_text() + ".");
  }
  char answer = 0;
  if (::recv(connection.get(), &answer, 1, 0) != 1 || answer != 'k') {
    return base::fail("The running instance did not take the arguments.");
  }
  return {};
}

}  // namespace

struct SingleInstance::Listener {
  Fd lock;
  Fd socket;
  Fd stop_read, stop_write;
  std::string socket_path;
  std::thread thread;

  ~Listener() {
    if (thread.joinable()) {
      char wake = 1;
      (void)!::write(stop_write.get(), &wake, 1);
      // The listener thread itself may drop the last application handle.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    if (socket.valid()) ::unlink(socket_path.c_str());
  }
};

SingleInstance::SingleInstance(Callback callback) : callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() = default;

base::Status SingleInstance::initialize(App& app) {
  auto folder = guard_folder(app.context().identifier);
  if (!folder) return folder.failure();
  auto listener = std::make_unique<Listener>();
  std::string lock_path = *folder + "/instance.lock";
  listener->socket_path = *folder + "/instance.sock";

  listener->lock = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!listener->lock.valid()) {
    return base::fail("Could not open the lock file " + lock_path + ": " + errno_text() + ".");
  }
  while (::flock(listener->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return base::fail("Could not lock the file " + lock_path + ": " + errno_text() + ".");
    }
    // Another instance runs: hand it our arguments and end here.
    auto handed = hand_over(listener->socket_path);
    if (!handed) std::cerr << handed.error() << std::endl;
    std::exit(0);
  }

  auto address = socket_address(listener->socket_path);
  if (!address) return address.failure();
  ::unlink(listener->socket_path.c_str());  // left behind by an instance that died
  listener->socket = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener->socket.valid() ||
      ::bind(listener->socket.get(), reinterpret_cast<const sockaddr*>(&*address),
             sizeof *address) != 0 ||
      ::chmod(listener->socket_path.c_str(), 0600) != 0 ||
      ::listen(listener->socket.get(), 8) != 0) {
    return base::fail("Could not listen for later instances: " + errno_text() + ".");
  }
  int stop_pipe[2];
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    return base::fail("Could not listen for later instances: " + errno_text() + ".");
  }
  listener->stop_read = Fd(stop_pipe[0]);
  listener->stop_write = Fd(stop_pipe[1]);

  std::weak_ptr<AppCore> weak_core = app.core();
  Callback callback = callback_;
  int socket_fd = listener->socket.get();
  int stop_fd = listener->stop_read.get();
  listener->thread = std::thread([weak_core, callback, socket_fd, stop_fd] {
    for (;;) {
      pollfd watched[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if ((watched[0].revents & POLLIN) == 0) continue;
      Fd connection(::accept4(socket_fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.valid() || !peer_is_same_user(connection.get())) continue;
      set_timeouts(connection.get(), std::chrono::seconds(2));
      auto text = read_all(connection.get(), kMaxMessage);
      if (!text) continue;
      Json message = Json::parse(*text, nullptr, false);
      if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
          !message.contains("cwd") || !message["cwd"].is_string()) {
        continue;
      }
      std::vector<std::string> arguments;
      bool well_formed = true;
      for (const auto& argument : message["args"]) {
        if (!argument.is_string()) well_formed = false;
        if (well_formed) arguments.push_back(argument.get<std::string>());
      }
      if (!well_formed) continue;
      auto core = weak_core.lock();
      if (!core) continue;
      (void)write_all(connection.get(), "k");
      App handle(core);
      std::string cwd = message["cwd"].get<std::string>();
      handle.run_on_main(
          [handle, callback, arguments = std::move(arguments), cwd = std::move(cwd)]() mutable {
            if (callback) callback(handle, std::move(arguments), std::move(cwd));
          });
    }
  });
  listener_ = std::move(listener);
  return {};
}

}  // namespace desktop
