#pragma once
// Process restart: replaces the running program with a fresh start of itself, with the same
// arguments. The program's path is read once at start, so a program file replaced by an update
// is the one started again.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace desktop {

class ProcessRestart : public Plugin {
 public:
  // Reads the program's path (/proc/self/exe) and its arguments (/proc/self/cmdline) now.
  ProcessRestart();

  std::string name() const override { return "process"; }
  // "restart": does not reply on success, since the process is replaced.
  bool handle(App& app, std::string_view operation, Invocation& call) override;

  // Returns only on failure.
  base::Status restart() const;

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::string startup_error_;
};

// The arguments of the running process, argv[0] first.
std::vector<std::string> process_arguments();

}  // namespace desktop
