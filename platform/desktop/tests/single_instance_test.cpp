// The single-instance guard with real processes: a later launch hands over its arguments and
// working directory and ends with code 0; the guard belongs to the configuration folder (one
// instance per settings file, whatever runtime folder a launch has); idle or slow clients never
// stall a later launch; and only well-formed messages of our own user count.

#include "desktop/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <future>
#include <thread>

#include "desktop/headless.hpp"
#include "desktop/instance_message.hpp"
#include "process_test_support.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIdentifier = "com.example.instance-probe";

struct Handover {
  std::vector<std::string> arguments;
  std::string cwd;
  bool on_main = false;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config_home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  }
  void TearDown() override {
    app.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  // The first instance, in this process. A later launch shows its hidden window "main".
  void start_first() {
    AppContext context;
    context.identifier = kIdentifier;
    WindowDefinition main;
    main.label = "main";
    main.visible = false;
    context.windows = {main};
    auto backend = std::make_unique<HeadlessBackend>();
    headless = backend.get();
    AppBuilder builder(std::move(backend));
    builder.plugin(std::make_shared<SingleInstance>(
        [this](App& handle, std::vector<std::string> arguments, std::string cwd) {
          handovers.push_back({std::move(arguments), std::move(cwd), handle.on_main_thread()});
          if (auto window = handle.window("main")) (void)window->show();
        }));
    auto built = builder.build(context);
    ASSERT_TRUE(built.ok()) << built.error();
    app.emplace(*built);
    headless->start_loop();
  }

  bool main_shown() const { return headless->window("main")->visible; }
  std::string guard_folder() const { return config_home.path() + "/" + kIdentifier; }
  std::string socket_path() const { return guard_folder() + "/instance.sock"; }

  testing::TempFolder config_home;
  testing::TempFolder runtime_dir;
  HeadlessBackend* headless = nullptr;
  std::optional<App> app;
  std::vector<Handover> handovers;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsOverAndEnds) {
  EXPECT_EQ(testing::run_program({INSTANCE_PROBE}), 3);  // nobody runs yet: it is the first

  start_first();
  struct stat folder {};
  ASSERT_EQ(stat(guard_folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  testing::TempFolder work;
  auto second = std::async(std::launch::async, [&] {
    return testing::run_program({INSTANCE_PROBE, "--open", "two words", ""}, work.path());
  });
  ASSERT_TRUE(headless->pump_until(
      [&] { return !handovers.empty() && second.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(second.get(), 0);
  ASSERT_EQ(handovers.size(), 1u);
  EXPECT_EQ(handovers[0].arguments,
            (std::vector<std::string>{INSTANCE_PROBE, "--open", "two words", ""}));
  EXPECT_EQ(handovers[0].cwd, std::filesystem::canonical(work.path()).string());
  EXPECT_TRUE(handovers[0].on_main);
  EXPECT_TRUE(main_shown());

  app.reset();  // the first instance ends; the next launch is the first again
  headless = nullptr;
  EXPECT_EQ(testing::run_program({INSTANCE_PROBE}), 3);
}

// su, sudo -u, cron or an ssh session give a launch another runtime folder, or none; the
// settings file is the same, so the launch must still find the running instance.
TEST_F(SingleInstanceTest, OneInstancePerConfigurationFolderWhateverTheRuntimeFolder) {
  start_first();
  testing::TempFolder other_runtime;
  const std::optional<std::string> runtime_dirs[] = {other_runtime.path(), std::nullopt};
  for (const auto& runtime : runtime_dirs) {
    SCOPED_TRACE(runtime.value_or("(unset)"));
    if (runtime) {
      setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    (void)headless->window_op("main", WindowOp::Hide);
    const auto before = handovers.size();
    auto second =
        std::async(std::launch::async, [] { return testing::run_program({INSTANCE_PROBE}); });
    ASSERT_TRUE(headless->pump_until([&] {
      return handovers.size() > before && second.wait_for(0s) == std::future_status::ready;
    }));
    EXPECT_EQ(second.get(), 0);
    EXPECT_TRUE(main_shown());
  }
}

// Without a runtime folder nothing in /tmp is used, so another user who creates the old
// predictable folder there cannot keep the program from starting.
TEST_F(SingleInstanceTest, AFolderAnotherUserMadeInTmpDoesNotMatter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  unsetenv("XDG_RUNTIME_DIR");
  const std::string planted = "/tmp/" + std::string(kIdentifier) + "-" + std::to_string(getuid());
  std::filesystem::remove_all(planted);
  ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  EXPECT_EQ(testing::run_program({INSTANCE_PROBE}), 3);  // started as the first instance
  std::filesystem::remove_all(planted);
}

TEST_F(SingleInstanceTest, AnOpenConfigurationFolderIsMadeOwnerOnly) {
  ASSERT_EQ(mkdir(guard_folder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(guard_folder().c_str(), 0755), 0);
  start_first();
  struct stat folder {};
  ASSERT_EQ(stat(guard_folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SingleInstanceTest, IdleAndSlowClientsDoNotStallALaterLaunch) {
  start_first();
  std::vector<int> idle;
  for (int i = 0; i < 60; ++i) {
    int fd = connect_to(socket_path());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // A slow client: one byte of a message every 50 ms, never finished.
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    int fd = connect_to(socket_path());
    for (int i = 0; i < 200 && !stop; ++i) {
      (void)!send(fd, "{", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
    }
    close(fd);
  });
  std::this_thread::sleep_for(100ms);

  const auto started = std::chrono::steady_clock::now();
  auto second =
      std::async(std::launch::async, [] { return testing::run_program({INSTANCE_PROBE}); });
  ASSERT_TRUE(headless->pump_until([&] { return main_shown(); }, 3s));
  const auto shown_after = std::chrono::steady_clock::now() - started;
  EXPECT_LT(shown_after, 1s);
  EXPECT_EQ(second.get(), 0);

  stop = true;
  slow.join();
  for (int fd : idle) close(fd);
}

// A running instance that is stopped (SIGSTOP) takes nothing: the later launch says so on
// standard error and fails within its deadline instead of hanging or ending as if all went well.
TEST_F(SingleInstanceTest, AStoppedInstanceMakesALaterLaunchFailInTime) {
  testing::TempFolder logs;
  const pid_t first = testing::start_program({INSTANCE_PROBE, "--hold"});
  ASSERT_GT(first, 0);
  // It is up once its socket is there.
  for (int i = 0; i < 200 && access(socket_path().c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(access(socket_path().c_str(), F_OK), 0);
  kill(first, SIGSTOP);

  const std::string err = logs.path() + "/second.err";
  const auto started = std::chrono::steady_clock::now();
  const int code = testing::run_program({INSTANCE_PROBE}, std::nullopt, err);
  const auto took = std::chrono::steady_clock::now() - started;
  kill(first, SIGKILL);
  kill(first, SIGCONT);
  testing::wait_program(first);

  EXPECT_EQ(code, 1);
  EXPECT_LT(took, 8s);
  std::ifstream in(err);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "The running instance did not take the arguments.");
}

// Sends `message` over the guard's socket; returns what came back.
std::string send_raw(const std::string& path, const std::string& message) {
  int fd = connect_to(path);
  if (fd < 0) return "no connection";
  (void)!send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string answer;
  char c;
  while (recv(fd, &c, 1, 0) == 1) answer.push_back(c);
  close(fd);
  return answer;
}

TEST_F(SingleInstanceTest, MalformedOrOversizedMessagesAreIgnored) {
  start_first();
  const std::string cases[] = {
      "not json",
      R"({"args": "one", "cwd": "/"})",
      R"({"args": [1, 2], "cwd": "/"})",
      R"({"args": ["a"]})",
      R"({"args": ["a"], "cwd": "/", "pad": ")" + std::string(70 * 1024, 'x') + "\"}",
      R"({"args": ["a"], "cwd": "/", "deep": )" + std::string(20000, '[') +
          std::string(20000, ']') + "}",
      std::string(R"({"args": ["a"], "cwd": "/"})") + '\0' + "garbage",
  };
  for (const auto& message : cases) {
    EXPECT_EQ(send_raw(socket_path(), message), "") << message.substr(0, 40);
  }
  headless->pump();
  EXPECT_TRUE(handovers.empty());

  EXPECT_EQ(send_raw(socket_path(), R"({"args": ["x"], "cwd": "/w"})"), "k");
  ASSERT_TRUE(headless->pump_until([&] { return !handovers.empty(); }));
  EXPECT_EQ(handovers[0].cwd, "/w");
}

TEST(InstanceMessage, WhatIsWrittenReadsBack) {
  const InstanceMessage message{{"/bin/q", "two words", "", "é"}, "/home/u"};
  auto read = read_instance_message(write_instance_message(message));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->arguments, message.arguments);
  EXPECT_EQ(read->cwd, message.cwd);
}

TEST(RestartProbe, ReExecutesWithTheSameArgumentsAndGivesUpTheLock) {
  testing::TempFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  std::string log = folder.path() + "/starts.log";
  EXPECT_EQ(testing::run_program({RESTART_PROBE, log, "two words", "--flag"}), 0);
  unsetenv("XDG_CONFIG_HOME");
  std::ifstream in(log);
  std::vector<std::string> starts;
  for (std::string line; std::getline(in, line);) starts.push_back(line);
  ASSERT_EQ(starts.size(), 2u);
  // The same process (exec keeps the pid) started again with the same arguments.
  EXPECT_EQ(starts[0], starts[1]);
  EXPECT_NE(starts[0].find(" " + log + " two words --flag"), std::string::npos) << starts[0];
}

}  // namespace
}  // namespace desktop
