// The URL opener: parse, check the scope, then start the handler with an argument vector.

#include "desktop/opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

extern char** environ;

namespace desktop {

namespace {

constexpr std::size_t kMaxUrlLength = 32 * 1024;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The handler is started with the URL as its single argument and stdin from /dev/null, found
// through PATH by posix_spawnp. The URL is passed as one argv entry, not through a shell. A
// detached thread waits for the child so it is reaped, and logs a nonzero exit status.
base::Status launch(const std::string& program, const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                          nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    return base::fail("Could not start the URL handler: " + std::string(std::strerror(error)) +
                      ".");
  }
  // The handler may live as long as the browser it starts; reap it whenever it ends.
  std::thread([pid] {
    int status = 0;
    // waitpid is retried only when a signal interrupted it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      std::cerr << "The URL handler ended with status " << WEXITSTATUS(status) << "." << std::endl;
    }
  }).detach();
  return {};
}

}  // namespace

base::Result<std::string> normalize_url(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlLength) return base::fail("The address is not valid.");
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return base::fail("The address is not valid.");
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) {
    return base::fail("The address is not valid.");
  }
  std::string normalized;
  normalized.reserve(url.size());
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return base::fail("The address is not valid.");
    }
    normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string_view rest = url.substr(colon);  // from the ':' on
  if (normalized == "http" || normalized == "https") {
    // A web address needs an authority with a host.
    if (!rest.starts_with("://")) return base::fail("The address is not valid.");
    std::string_view authority = rest.substr(3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    auto at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host.front() == ':') return base::fail("The address is not valid.");
  } else if (rest.size() == 1) {
    return base::fail("The address is not valid.");
  }
  normalized.append(rest);
  return normalized;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtracking point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) && pattern[p] != '*') {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "ab*" matches "ab".
  return p == pattern.size();
}

UrlOpener::UrlOpener(std::string handler_program) : handler_program_(std::move(handler_program)) {}

// The scope is read from the application context at this call.
base::Status UrlOpener::initialize(App& app) {
  scope_ = app.context().opener_scope;
  return {};
}

// Patterns are matched against the normalized form, so the scheme part of a pattern must be
// lowercase to match. An empty scope allows nothing.
base::Status UrlOpener::open_url(std::string_view url) const {
  auto normalized = normalize_url(url);
  if (!normalized) return normalized.failure();
  bool allowed = std::any_of(scope_.begin(), scope_.end(), [&](const std::string& pattern) {
    return glob_matches(pattern, *normalized);
  });
  if (!allowed) return base::fail("The address is not allowed to be opened.");
  return launch(handler_program_, *normalized);
}

bool UrlOpener::handle(App& app, std::string_view operation, Invocation& call) {
  (void)app;
  // Only open_url is answered. Returning false leaves other operations to other handlers.
  if (operation != "open_url") return false;
  auto url = call.args.find("url");
  if (url == call.args.end() || !url->is_string()) {
    call.reply.reject(invalid_args_message(call.command, "url", "a text is expected"));
    return true;
  }
  auto opened = open_url(url->get<std::string>());
  if (opened) {
    call.reply.resolve(Json());
  } else {
    call.reply.reject(opened.error());
  }
  return true;
}

}  // namespace desktop
