// The single-instance guard with real processes: a later launch hands over its arguments and
// working directory and ends with code 0, and only well-formed messages of our own user count.

#include "desktop/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <future>
#include <thread>

#include "desktop/headless.hpp"
#include "process_test_support.hpp"

namespace desktop {
namespace {

constexpr const char* kIdentifier = "com.example.instance-probe";

struct Handover {
  std::vector<std::string> arguments;
  std::string cwd;
  bool on_main = false;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1); }

  // The first instance, in this process.
  void start_first() {
    AppContext context;
    context.identifier = kIdentifier;
    auto backend = std::make_unique<HeadlessBackend>();
    headless = backend.get();
    AppBuilder builder(std::move(backend));
    builder.plugin(std::make_shared<SingleInstance>(
        [this](App& handle, std::vector<std::string> arguments, std::string cwd) {
          handovers.push_back({std::move(arguments), std::move(cwd), handle.on_main_thread()});
        }));
    auto built = builder.build(context);
    ASSERT_TRUE(built.ok()) << built.error();
    app.emplace(*built);
  }

  std::string guard_folder() const { return runtime_dir.path() + "/" + kIdentifier; }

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
  ASSERT_TRUE(headless->pump_until([&] {
    return !handovers.empty() &&
           second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(second.get(), 0);
  ASSERT_EQ(handovers.size(), 1u);
  EXPECT_EQ(handovers[0].arguments,
            (std::vector<std::string>{INSTANCE_PROBE, "--open", "two words", ""}));
  EXPECT_EQ(handovers[0].cwd, std::filesystem::canonical(work.path()).string());
  EXPECT_TRUE(handovers[0].on_main);

  app.reset();  // the first instance ends; the next launch is the first again
  headless = nullptr;
  EXPECT_EQ(testing::run_program({INSTANCE_PROBE}), 3);
}

// Sends `message` over the guard's socket; returns what came back.
std::string send_raw(const std::string& socket_path, const std::string& message) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "no connection";
  }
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
  const std::string socket_path = guard_folder() + "/instance.sock";
  const std::string cases[] = {
      "not json",
      R"({"args": "one", "cwd": "/"})",
      R"({"args": [1, 2], "cwd": "/"})",
      R"({"args": ["a"]})",
      R"({"args": ["a"], "cwd": "/", "pad": ")" + std::string(70 * 1024, 'x') + "\"}",
  };
  for (const auto& message : cases) {
    std::string answer;
    std::thread client([&] { answer = send_raw(socket_path, message); });
    client.join();
    EXPECT_EQ(answer, "") << message.substr(0, 40);
  }
  headless->pump();
  EXPECT_TRUE(handovers.empty());

  std::string answer;
  std::thread client([&] { answer = send_raw(socket_path, R"({"args": ["x"], "cwd": "/w"})"); });
  client.join();
  EXPECT_EQ(answer, "k");
  ASSERT_TRUE(headless->pump_until([&] { return !handovers.empty(); }));
  EXPECT_EQ(handovers[0].cwd, "/w");
}

TEST(RestartProbe, ReExecutesWithTheSameArgumentsAndGivesUpTheLock) {
  testing::TempFolder folder;
  setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  std::string log = folder.path() + "/starts.log";
  EXPECT_EQ(testing::run_program({RESTART_PROBE, log, "two words", "--flag"}), 0);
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
