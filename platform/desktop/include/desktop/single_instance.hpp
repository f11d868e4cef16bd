#pragma once
// The single-instance guard: the first process of a user holds a lock and listens on a socket
// in an owner-only folder; a later process hands it its arguments and working directory there
// and exits with code 0.

#include <functional>
#include <memory>
#include <string>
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
  // Takes the lock, or hands this process's arguments to the holder and exits with code 0.
  base::Status initialize(App& app) override;

 private:
  struct Listener;
  Callback callback_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace desktop
