// The updater against a loopback HTTPS server (throwaway CA) with packages signed by the
// minisign CLI: checks, every way an install can fail, and a real install and restart.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "loopback_server.hpp"
#include "minisign_tool.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http_test::Exchange;
using http_test::LoopbackServer;
using updater_test::base64;
using updater_test::read_file;
using updater_test::write_file;

// HTTP_TEST_CERT_DIR is given by the build and holds ca.pem and the loopback server's certificate
// and key.
const std::string kCertDir = HTTP_TEST_CERT_DIR;

// verify_package compares these three fields, taken from the signed comment, with the update one
// by one.
std::string release_comment(const std::string& version = "1.1.0",
                            const std::string& file = "quorvane") {
  return "version:" + version + " file:" + file +
         " platform:" + std::string(updater::this_platform());
}

// A program file of this computer's kind: the test program's own ELF header, then filler.
std::string program_bytes(const std::string& text) {
  // Only the header bytes are checked, so any filler may follow. Example: the default package is
  // 64 + 21 + 200,000 = 200,085 bytes.
  return read_file("/proc/self/exe").substr(0, 64) + text;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  // The names are sorted so comparisons do not depend on directory order.
  std::sort(out.begin(), out.end());
  return out;
}

// A release server: "/latest.json" and the package "/1.1.0/quorvane", each replaceable.
class UpdaterLoopback : public ::testing::Test {
 public:
  void SetUp() override {
    // Download folders are made under TMPDIR, and the tests look for them in downloads.
    setenv("TMPDIR", downloads.path().c_str(), 1);
    fs::create_directories(prefix);
    write_file(program, "the installed program 1.0.9");
    ::chmod(program.c_str(), 0755);
    new_package = program_bytes("the new program 1.1.0" + std::string(200'000, 'n'));
    sign(release_comment());
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // The package bytes are written to work/quorvane and signed there with the release key. The
  // base64 signature goes into the manifest.
  void sign(const std::string& comment, const std::string& bytes = {}) {
    write_file(work.path() / "quorvane", bytes.empty() ? new_package : bytes);
    signature = base64(key.sign(work.path() / "quorvane", comment));
  }
  std::string manifest(const std::string& version = "1.1.0") const {
    // The manifest has a single platform entry, for this_platform, pointing at the package route.
    return R"({"version":")" + version + R"(","notes":"Fixes.","platforms":{")" +
           std::string(updater::this_platform()) + R"(":{"url":")" + server.url("/1.1.0/quorvane") +
           R"(","signature":")" + signature + R"("}}})";
  }
  updater::Updater make(std::string endpoint = {}) {
    updater::UpdaterConfig config;
    config.endpoint = endpoint.empty() ? server.url("/latest.json") : endpoint;
    config.public_key = key.public_key_base64();
    config.current_version = "1.0.9";
    config.executable = program;
    config.http.ca_file = kCertDir + "/ca.pem";
    auto created = updater::Updater::create(config);
    EXPECT_TRUE(created) << created.error();
    return *created;
  }
  void handle(Exchange& ex) {
    // The route is copied out under the lock and run after it is released, so a route that waits
    // does not block serve() on other threads.
    std::function<void(Exchange&)> route;
    {
      std::lock_guard lock(mutex);
      auto found = routes.find(ex.request().target);
      if (found != routes.end()) route = found->second;
    }
    if (route) {
      route(ex);
    } else {
      ex.reply(404, "Not Found", "");
    }
  }
  void serve(const std::string& path, std::function<void(Exchange&)> route) {
    std::lock_guard lock(mutex);
    routes[path] = std::move(route);
  }
  void serve_release(const std::string& version = "1.1.0") {
    // The version argument changes only the manifest; the package route always serves new_package.
    serve("/latest.json",
          [this, version](Exchange& ex) { ex.reply(200, "OK", manifest(version)); });
    serve("/1.1.0/quorvane",
          [this](Exchange& ex) { ex.reply(200, "OK", new_package, "application/octet-stream"); });
  }
  void write_and_sign_with(const updater_test::MinisignKey& other) {
    write_file(work.path() / "quorvane", new_package);
    // The comment is the normal one, so only the key id differs from a correct release.
    signature = base64(other.sign(work.path() / "quorvane", release_comment()));
  }
  void expect_untouched() {
    // This checks three things: the old program is intact, nothing sits beside it, and no download
    // folder is left.
    EXPECT_EQ(read_file(program), "the installed program 1.0.9");
    EXPECT_EQ(entries(prefix), std::vector<std::string>{"quorvane"});
    EXPECT_TRUE(entries(downloads.path()).empty()) << "a download was left behind";
  }

  http_test::NoProxyEnvironment direct;
  updater_test::TempDir work;
  updater_test::TempDir downloads;
  updater_test::MinisignKey key{work.path(), "release"};
  fs::path prefix = work.path() / "prefix" / "bin";
  fs::path program = prefix / "quorvane";
  std::string new_package;
  std::string signature;
  std::mutex mutex;
  std::map<std::string, std::function<void(Exchange&)>> routes;
  // server is declared last, so it is destroyed first, while routes and mutex, which handle uses,
  // still exist.
  LoopbackServer server{
      [this](Exchange& ex) { handle(ex); },
      http_test::TlsIdentity{kCertDir + "/loopback.pem", kCertDir + "/loopback.key"}};
};

TEST_F(UpdaterLoopback, ACheckOffersOnlyAVersionAboveTheRunningOne) {
  // The same version, a lower one and a prerelease of the running version must all give no update.
  for (const char* version : {"1.0.9", "1.0.8", "1.0.9-rc.1"}) {
    serve_release(version);
    auto none = make().check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value()) << version;
  }
  serve_release("1.1.0");
  auto found = make().check(4'000ms);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.1.0");
  EXPECT_EQ((*found)->current_version, "1.0.9");
  EXPECT_EQ((*found)->notes, "Fixes.");
  // The 4,000 ms passed to check must come back as the Update's timeout.
  EXPECT_EQ((*found)->timeout, 4'000ms) << "the handle keeps its check's time-out";
  EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(UpdaterLoopback, AFailedCheckSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(Exchange&)> route;
    std::chrono::milliseconds timeout;
    std::string error_start;
  };
  // The route that waits 3 s outlasts the 300 ms limit. Each error text must match exactly.
  const Case cases[] = {
      {"no answer in time", [](Exchange& ex) { ex.wait_for(3s); }, 300ms,
       "The update server did not answer within 300 ms."},
      {"unreadable manifest", [](Exchange& ex) { ex.reply(200, "OK", "<html>"); }, 5s,
       "The update manifest could not be read: it is not a JSON object."},
      {"server error", [](Exchange& ex) { ex.reply(500, "Oops", "{}"); }, 5s,
       "The update server answered with HTTP status 500."},
      {"manifest over the cap",
       [](Exchange& ex) { ex.reply(200, "OK", std::string(updater::kMaxManifestBytes + 1, ' ')); },
       5s, "The update manifest could not be read: it is larger than 64 KiB."},
      {"a version too long to show",
       [this](Exchange& ex) { ex.reply(200, "OK", manifest("1.1.0-" + std::string(40'000, 'a'))); },
       5s, "The update manifest could not be read: its version is longer than 64 characters."},
  };
  for (const auto& c : cases) {
    serve("/latest.json", c.route);
    auto checked = make().check(c.timeout);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), c.error_start) << c.what;
  }
  std::string closed_endpoint;
  {
    // The server lives only inside the block, so its port no longer listens when the check runs.
    LoopbackServer gone([](Exchange&) {});
    closed_endpoint = "https://127.0.0.1:" + std::to_string(gone.port()) + "/latest.json";
  }
  auto unreachable = make(closed_endpoint).check();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the update server: "))
      << unreachable.error();
  expect_untouched();
}

TEST_F(UpdaterLoopback, EveryFailedInstallLeavesTheProgramAndNoFilesBehind) {
  struct Case {
    const char* what;
    std::function<void(UpdaterLoopback&)> arrange;
    std::string error;
  };
  // Only the package route is replaced; the manifest stays valid.
  const auto package_route = [](std::function<void(Exchange&)> route) {
    return [route](UpdaterLoopback& t) { t.serve("/1.1.0/quorvane", route); };
  };
  // A package signed as it should be, whose bytes are changed by `alter` before signing.
  const auto signed_program = [](std::function<void(std::string&)> alter) {
    return [alter](UpdaterLoopback& t) {
      alter(t.new_package);
      t.sign(release_comment());
    };
  };
  // Offsets 4 and 5 are EI_CLASS and EI_DATA, and XOR with 3 swaps the values 1 and 2, giving the
  // other word size or byte order. The bytes are signed after each change, so only the ELF check
  // can catch them.
  const std::vector<Case> cases = {
      {"a validly signed package for another platform",
       [](UpdaterLoopback& t) { t.sign("version:1.1.0 file:quorvane platform:linux-armv7"); },
       "The update's signature is for the platform linux-armv7, not "},
      {"a signed program for AArch64", signed_program([](std::string& bytes) {
         // e_machine, little-endian: EM_AARCH64, or EM_X86_64 where this runs on AArch64.
         bytes[18] = static_cast<char>(static_cast<unsigned char>(bytes[18]) == 183 ? 62 : 183);
         // Byte 19 is the high byte of the little-endian e_machine, cleared so the field holds
         // just the changed low byte.
         bytes[19] = 0;
       }),
       "The update package is a program for another kind of computer."},
      {"a signed 32-bit program", signed_program([](std::string& bytes) { bytes[4] ^= 3; }),
       "The update package is a program for another kind of computer."},
      {"a signed program of the other byte order",
       signed_program([](std::string& bytes) { bytes[5] ^= 3; }),
       "The update package is a program for another kind of computer."},
      {"a signed script",
       signed_program([](std::string& bytes) { bytes = "#!/bin/sh\nrm -rf ~\n"; }),
       "The update package is not a program file."},
      {"bytes other than the signed ones", package_route([](Exchange& ex) {
         // These bytes were never signed, so the data signature check fails.
         ex.reply(200, "OK", "the new program 1.1.0 with a backdoor", "application/octet-stream");
       }),
       "The update's signature does not match its package."},
      {"a validly signed package of another version",
       [](UpdaterLoopback& t) { t.sign(release_comment("1.0.5")); },
       "The update's signature is for version 1.0.5, not 1.1.0."},
      {"signed by another key",
       [](UpdaterLoopback& t) {
         updater_test::MinisignKey other(t.work.path(), "other");
         t.write_and_sign_with(other);
       },
       "The update was signed with a different key."},
      {"a package cut short", package_route([](Exchange& ex) {
         // The Content-Length promises more bytes than are sent before the close, so the transfer
         // is incomplete.
         ex.send("HTTP/1.1 200 OK\r\nContent-Length: 200021\r\n\r\nthe new program");
         ex.close();
       }),
       "The update download failed: "},
      {"a package that is not there",
       package_route([](Exchange& ex) { ex.reply(404, "Not Found", ""); }),
       "The update server answered the package download with HTTP status 404."},
      {"a download past the handle's time-out", package_route([](Exchange& ex) {
         // Eight bytes every 50 ms for up to 40 rounds takes about 2 s, well past the 700 ms
         // limit. The route stops once wait_for returns false.
         ex.send("HTTP/1.1 200 OK\r\nContent-Length: 200021\r\n\r\n");
         for (int i = 0; i < 40; ++i) {
           ex.send("the new ");
           if (!ex.wait_for(50ms)) return;
         }
       }),
       "The update download did not finish within 700 ms."},
  };
  // The original bytes are kept so that every case starts from an unchanged package, a fresh
  // signature and a normal release.
  const std::string package = new_package;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_package = package;
    sign(release_comment());
    serve_release();
    c.arrange(*this);
    auto updater = make();
    // The 700 ms check time-out also limits the download, which is why the time-out case names 700
    // ms.
    auto found = updater.check(700ms);
    ASSERT_TRUE(found && found->has_value()) << (found ? "none" : found.error());
    auto installed = updater.download_and_install(**found, {});
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    expect_untouched();
  }
}

TEST_F(UpdaterLoopback, APackageAboveTheCapIsRefusedBeforeItIsRead) {
  serve_release();
  // The 200,085-byte package is far over the new cap of 1000. The announced length is refused in
  // on_head, before started can run.
  updater::UpdaterConfig config = make().config();
  config.max_package_bytes = 1000;
  auto updater = *updater::Updater::create(config);
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  bool started = false;
  // The listener's members are started, progress and finished, in that order; only started is set.
  auto installed = updater.download_and_install(**found, {[&](auto) { started = true; }, {}, {}});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "The update package is larger than 1000 bytes.");
  EXPECT_FALSE(started);
  expect_untouched();
}

TEST_F(UpdaterLoopback, AnInstallReportsStartProgressAndFinishThenReplacesTheProgram) {
  struct Case {
    const char* what;
    bool announce_length;
  };
  for (const Case c : {Case{"with a length", true}, Case{"chunked, without a length", false}}) {
    SCOPED_TRACE(c.what);
    // The program is restored because the previous case replaced it.
    write_file(program, "the installed program 1.0.9");
    serve_release();
    if (!c.announce_length) {
      serve("/1.1.0/quorvane", [this](Exchange& ex) {
        ex.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (std::size_t at = 0; at < new_package.size(); at += 50'000) {
          const auto part = new_package.substr(at, 50'000);
          char size[16];
          // Each chunk is its size in hex, CRLF, the data and CRLF, and "0\r\n\r\n" ends the body.
          // Example: 200,085 bytes go out as four "c350" chunks and a last one of "55" (85 bytes).
          std::snprintf(size, sizeof size, "%zx\r\n", part.size());
          ex.send(size + part + "\r\n");
        }
        ex.send("0\r\n\r\n");
      });
    }
    auto updater = make();
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    std::vector<std::string> events;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    updater::DownloadListener listener{[&](std::optional<std::uint64_t> length) {
                                         events.push_back("started");
                                         total = length;
                                       },
                                       [&](std::size_t chunk) {
                                         // Repeated progress calls collapse into one entry, so the
                                         // list does not depend on how many chunks arrive.
                                         if (events.back() != "progress")
                                           events.push_back("progress");
                                         received += chunk;
                                       },
                                       [&] { events.push_back("finished"); }};
    auto installed = updater.download_and_install(**found, listener);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "progress", "finished"}));
    EXPECT_EQ(total,
              c.announce_length ? std::optional<std::uint64_t>(new_package.size()) : std::nullopt);
    EXPECT_EQ(received, new_package.size());
    EXPECT_EQ(read_file(program), new_package);
    EXPECT_EQ(entries(prefix), std::vector<std::string>{"quorvane"});
    EXPECT_TRUE(entries(downloads.path()).empty());
  }
}

TEST_F(UpdaterLoopback, AStartRemovesWhatKilledUpdatesLeftButNotADownloadStillUnderWay) {
  // What a download and an install killed half-way leave.
  const std::string partial = new_package.substr(0, 5000);
  // These stale entries use the download-folder and program-side name patterns. The ".log" and
  // "-notes" names below fall outside them and must be kept.
  fs::create_directory(downloads.path() / "quorvane-update-Kild01");
  write_file(downloads.path() / "quorvane-update-Kild01" / "quorvane", partial);
  write_file(prefix / ".quorvane.update-Kild02", partial);
  // Not the program's own, so kept.
  write_file(downloads.path() / "quorvane-updates.log", "");
  write_file(prefix / ".quorvane.update-notes", "");

  // Another instance's download, stalled half-way.
  std::promise<void> half_sent;
  std::promise<void> go_on;
  std::shared_future<void> going_on = go_on.get_future().share();
  serve_release();
  // The route sends half, signals, then waits up to 30 s for go_on. Meanwhile the other thread's
  // download folder exists and is held while remove_update_leftovers runs.
  serve("/1.1.0/quorvane", [&](Exchange& ex) {
    const auto half = new_package.size() / 2;
    ex.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(new_package.size()) +
            "\r\n\r\n" + new_package.substr(0, half));
    half_sent.set_value();
    if (going_on.wait_for(30s) != std::future_status::ready) return;
    ex.send(std::string_view(new_package).substr(half));
  });
  auto updater = make();
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  std::optional<base::Status> installed;
  // The install blocks until the route finishes sending, so it runs on its own thread.
  std::thread other([&] { installed = updater.download_and_install(**found, {}); });
  ASSERT_EQ(half_sent.get_future().wait_for(30s), std::future_status::ready);
  // This snapshot includes the live download's folder, made before half_sent was signalled.
  const auto live = entries(downloads.path());

  updater::remove_update_leftovers(program);

  EXPECT_EQ(entries(prefix), (std::vector<std::string>{".quorvane.update-notes", "quorvane"}));
  std::vector<std::string> kept = {"quorvane-updates.log"};
  // kept is the log plus every download folder except the stale one. Exactly two entries means
  // only the live folder survived beside the log.
  for (const auto& name : live) {
    if (name.starts_with("quorvane-update-") && name != "quorvane-update-Kild01") {
      kept.push_back(name);
    }
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept.size(), 2u) << "the download under way has its folder";
  EXPECT_EQ(entries(downloads.path()), kept);
  go_on.set_value();
  other.join();
  // After go_on the live download finishes and must install normally.
  ASSERT_TRUE(installed && *installed) << (installed ? installed->error() : "");
  EXPECT_EQ(read_file(program), new_package);
}

std::pair<int, std::string> run_capturing(const fs::path& program,
                                          const std::map<std::string, std::string>& env) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, ""};
  const pid_t child = ::fork();
  // In the child, stdout is redirected into the pipe and the extra variables are set before exec;
  // exit code 127 means exec failed.
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code is returned, or -1 when the child did not exit normally.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(UpdaterLoopback, AnInstalledCopyUpdatesItselfAndTheRestartRunsTheNewVersion) {
  const auto installed = prefix / "updater_probe";
  // UPDATER_PROBE_OLD and UPDATER_PROBE_NEW are given by the build. The old copy checks, installs
  // the new one over itself and restarts.
  fs::copy_file(UPDATER_PROBE_OLD, installed);
  ::chmod(installed.c_str(), 0755);
  const std::string new_program = read_file(UPDATER_PROBE_NEW);
  write_file(work.path() / "updater_probe", new_program);
  // The trusted comment names the file updater_probe, as the package route does, so the name check
  // in verify_package passes.
  signature =
      base64(key.sign(work.path() / "updater_probe", release_comment("1.1.0", "updater_probe")));
  serve("/latest.json", [this](Exchange& ex) {
    ex.reply(200, "OK",
             R"({"version":"1.1.0","platforms":{")" + std::string(updater::this_platform()) +
                 R"(":{"url":")" + server.url("/1.1.0/updater_probe") + R"(","signature":")" +
                 signature + R"("}}})");
  });
  serve("/1.1.0/updater_probe",
        [&](Exchange& ex) { ex.reply(200, "OK", new_program, "application/octet-stream"); });

  auto [code, output] =
      run_capturing(installed, {{"UPDATER_PROBE_ENDPOINT", server.url("/latest.json")},
                                {"UPDATER_PROBE_PUBKEY", key.public_key_base64()},
                                {"UPDATER_PROBE_CA_FILE", kCertDir + "/ca.pem"}});
  EXPECT_EQ(code, 0);
  // The first start's descriptors are the test's business; the restarted program gets only the
  // standard three, though the old one left a descriptor open without close-on-exec.
  const std::regex run(
      "version 1\\.0\\.9\ndescriptors [0-9 ]+\nversion 1\\.1\\.0\ndescriptors 0 1 2\nup to date\n");
  // The expected output is the old version, its descriptors, the new version after the restart
  // with only 0 1 2, and then "up to date".
  EXPECT_TRUE(std::regex_match(output, run)) << output;
  EXPECT_EQ(read_file(installed), new_program);
  struct stat info {};
  ASSERT_EQ(::stat(installed.c_str(), &info), 0);
  // The replaced file must keep its 0755 mode so the restarted program can run.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

}  // namespace
