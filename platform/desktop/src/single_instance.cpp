// The single-instance guard: flock on a lock file in the application's configuration folder,
// the folder that holds its settings, so there is one instance per settings file whatever
// runtime folder a launch has (su, sudo -u, cron, ssh). A Unix socket beside the lock takes a
// later launch's arguments. The folder is the user's own and owner-only, the peer's uid is
// checked on both ends, messages are size-capped and every connection has one overall
// deadline, served side by side, so an idle or slow client never stalls a later launch. Every
// descriptor is close-on-exec, so a restart (execv) gives the lock up to the new program image.

#include "desktop/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>

#include "app_core.hpp"
#include "desktop/instance_message.hpp"
#include "desktop/process.hpp"
#include "paths.hpp"

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

// A later launch gives up after this long in all (connecting, sending, waiting for the answer).
constexpr auto kHandoverPatience = std::chrono::seconds(5);
// How long the running instance waits for one connection's whole message.
constexpr auto kConnectionDeadline = std::chrono::seconds(2);
// Connections read side by side; past this the oldest one is dropped.
constexpr std::size_t kMaxOpenConnections = 128;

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

// Creates the folder and its missing ancestors, owner-only; existing ones stay as they are.
void make_folders(const std::string& folder) {
  for (std::size_t end = 1; end <= folder.size(); ++end) {
    if (end != folder.size() && folder[end] != '/') continue;
    if (folder[end - 1] == '/') continue;
    (void)::mkdir(folder.substr(0, end).c_str(), 0700);
  }
}

// The configuration folder, opened: a folder of this user, tightened to owner-only. It lies in
// the user's own home (or $XDG_CONFIG_HOME), where no other user can create it first.
base::Result<Fd> open_guard_folder(const std::string& folder) {
  make_folders(folder);
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return base::fail("Could not open the folder " + folder + ": " + errno_text() + ".");
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    return base::fail("The folder " + folder + " is not a folder of this user.");
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return base::fail("Could not restrict the folder " + folder + ": " + errno_text() + ".");
  }
  return fd;
}

// The socket is reached through the open folder, so the path is short whatever the folder's
// own path is (a socket path has at most 107 bytes).
sockaddr_un socket_address(const Fd& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/instance.sock",
                folder.get());
  return address;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == getuid();
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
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

// The later process's side: hand over the arguments and wait until they were taken, all within
// one deadline, so a running instance that is stopped cannot make this launch hang.
base::Status hand_over(const Fd& folder) {
  const sockaddr_un address = socket_address(folder);
  const auto deadline = Clock::now() + kHandoverPatience;
  Fd connection;
  for (;;) {
    connection = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection.valid()) return base::fail("Could not open a socket: " + errno_text() + ".");
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0) {
      break;
    }
    if (errno == EINPROGRESS || errno == EAGAIN) {
      // A full backlog: wait for the connection within the deadline.
      int error = 0;
      socklen_t length = sizeof error;
      if (wait_for(connection.get(), POLLOUT, deadline) &&
          getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        break;
      }
      errno = error != 0 ? error : ETIMEDOUT;
    }
    // The running instance may hold the lock but not listen yet.
    if ((errno != ECONNREFUSED && errno != ENOENT && errno != EINTR && errno != EAGAIN) ||
        Clock::now() > deadline) {
      return base::fail("Could not reach the running instance: " + errno_text() + ".");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!peer_is_same_user(connection.get())) {
    return base::fail("The running instance belongs to another user.");
  }
  const std::string text = write_instance_message({process_arguments(), current_directory()});
  if (text.size() > kMaxInstanceMessageBytes) {
    return base::fail("The arguments are too long to hand over.");
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN && wait_for(connection.get(), POLLOUT, deadline)) {
      continue;
    } else {
      return base::fail("The running instance did not take the arguments.");
    }
  }
  if (::shutdown(connection.get(), SHUT_WR) != 0) {
    return base::fail("Could not hand the arguments over: " + errno_text() + ".");
  }
  char answer = 0;
  for (;;) {
    const ssize_t got = ::recv(connection.get(), &answer, 1, 0);
    if (got == 1 && answer == 'k') return {};
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && wait_for(connection.get(), POLLIN, deadline)) continue;
    return base::fail("The running instance did not take the arguments.");
  }
}

// One connection being read by the running instance.
struct Pending {
  Fd fd;
  Clock::time_point deadline;
  std::string data;
};

enum class ReadState { More, Done, Drop };

ReadState read_available(Pending& pending) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(pending.fd.get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      if (pending.data.size() + static_cast<std::size_t>(got) > kMaxInstanceMessageBytes) {
        return ReadState::Drop;
      }
      pending.data.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return ReadState::Done;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? ReadState::More : ReadState::Drop;
  }
}

}  // namespace

struct SingleInstance::Listener {
  Fd folder;
  Fd lock;
  Fd socket;
  Fd stop_read, stop_write;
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
    if (socket.valid()) ::unlinkat(folder.get(), "instance.sock", 0);
  }

  void serve(const std::weak_ptr<AppCore>& weak_core, const Callback& callback) const;
};

void SingleInstance::Listener::serve(const std::weak_ptr<AppCore>& weak_core,
                                     const Callback& callback) const {
  std::deque<Pending> open;
  for (;;) {
    std::vector<pollfd> watched = {{socket.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    auto next_deadline = Clock::now() + std::chrono::seconds(60);
    for (const auto& pending : open) {
      watched.push_back({pending.fd.get(), POLLIN, 0});
      next_deadline = std::min(next_deadline, pending.deadline);
    }
    if (::poll(watched.data(), watched.size(), remaining_ms(next_deadline)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;

    // Read what arrived; finish, drop or keep each connection.
    std::deque<Pending> still_open;
    for (std::size_t i = 0; i < open.size(); ++i) {
      Pending& pending = open[i];
      ReadState state = ReadState::More;
      if (watched[i + 2].revents != 0) state = read_available(pending);
      if (state == ReadState::More) {
        if (Clock::now() < pending.deadline) still_open.push_back(std::move(pending));
        continue;
      }
      if (state == ReadState::Drop) continue;
      auto message = read_instance_message(pending.data);
      if (!message) continue;
      auto core = weak_core.lock();
      if (!core) continue;
      (void)::send(pending.fd.get(), "k", 1, MSG_NOSIGNAL);
      App handle(core);
      handle.run_on_main([handle, callback, message = std::move(*message)]() mutable {
        if (callback) callback(handle, std::move(message.arguments), std::move(message.cwd));
      });
    }
    open = std::move(still_open);

    if ((watched[0].revents & POLLIN) != 0) {
      for (;;) {
        Fd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) break;
        if (!peer_is_same_user(connection.get())) continue;
        if (open.size() >= kMaxOpenConnections) open.pop_front();
        open.push_back({std::move(connection), Clock::now() + kConnectionDeadline, {}});
      }
    }
  }
}

SingleInstance::SingleInstance(Callback callback) : callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() = default;

void SingleInstance::claim(std::string_view identifier) {
  if (listener_ || claim_failure_) return;
  auto claimed = take_lock(app_folder(config_base_folder(), identifier));
  if (claimed) {
    listener_ = std::move(*claimed);
  } else {
    claim_failure_ = claimed.error();
  }
}

base::Result<std::unique_ptr<SingleInstance::Listener>> SingleInstance::take_lock(
    const base::Result<std::string>& config_folder) {
  if (!config_folder) return config_folder.failure();
  auto folder = open_guard_folder(*config_folder);
  if (!folder) return folder.failure();
  auto listener = std::make_unique<Listener>();
  listener->folder = std::move(*folder);
  const std::string lock_path = *config_folder + "/instance.lock";

  listener->lock = Fd(::openat(listener->folder.get(), "instance.lock",
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!listener->lock.valid()) {
    return base::fail("Could not open the lock file " + lock_path + ": " + errno_text() + ".");
  }
  while (::flock(listener->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return base::fail("Could not lock the file " + lock_path + ": " + errno_text() + ".");
    }
    // Another instance runs: hand it our arguments and end here.
    auto handed = hand_over(listener->folder);
    if (!handed) {
      std::cerr << handed.error() << std::endl;
      std::exit(1);
    }
    std::exit(0);
  }
  return listener;
}

base::Status SingleInstance::initialize(App& app) {
  if (!listener_ && !claim_failure_) {
    auto claimed = take_lock(app.app_config_dir());
    if (!claimed) return claimed.failure();
    listener_ = std::move(*claimed);
  }
  if (claim_failure_) return base::fail(*claim_failure_);
  Listener* listener = listener_.get();

  const sockaddr_un address = socket_address(listener->folder);
  ::unlinkat(listener->folder.get(), "instance.sock", 0);  // left behind by an instance that died
  listener->socket = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener->socket.valid() ||
      ::bind(listener->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::fchmodat(listener->folder.get(), "instance.sock", 0600, 0) != 0 ||
      ::listen(listener->socket.get(), SOMAXCONN) != 0) {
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
  const Listener* serving = listener;
  listener->thread =
      std::thread([serving, weak_core, callback] { serving->serve(weak_core, callback); });
  return {};
}

}  // namespace desktop
