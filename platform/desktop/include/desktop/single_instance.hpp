#pragma once
// The single-instance guard: one instance per configuration folder (the folder of the settings
// file). The first process holds a lock and listens on a socket there; a later process hands it
// its arguments and working directory and exits with code 0, or with code 1 and a line on
// standard error when the running instance did not take them in time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace desktop {

class SingleInstance : public Plugin {
 public:
  // Runs on the main thread of the first process with the later process's arguments (argv[0]
  // first) and its working directory.
  using Callback =
      std::function<void(App& app, std::vector<std::string> arguments, std::string cwd)>;

  explicit SingleInstance(Callback callback);
  ~SingleInstance() override;

  std::string name() const override { return "single-instance"; }
  // Takes the lock of the configuration folder of the application `identifier`, or hands this
  // process's arguments to the instance holding it and exits. Called before the application is
  // built, a later launch ends before anything else starts (threads, the toolkit, its web views);
  // initialize() does it otherwise. A failure is reported by initialize().
  void claim(std::string_view identifier);
  // Takes the lock unless claim() did (or hands over and exits), then listens for later launches.
  base::Status initialize(App& app) override;

 private:
  struct Listener;
  static base::Result<std::unique_ptr<Listener>> take_lock(
      const base::Result<std::string>& config_folder);
  Callback callback_;
  std::unique_ptr<Listener> listener_;
  std::optional<std::string> claim_failure_;
};

}  // namespace desktop
