// Restarts itself once through the page operation plugin:process|restart and logs each start
// ("<pid> <arguments...>") to the file given as its first argument. It holds the single-instance
// guard too, so a start after the restart shows that the guard's lock was given up by the exec.

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "desktop/headless.hpp"
#include "desktop/process.hpp"
#include "desktop/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string log = argv[1];
  int starts = 0;
  {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) ++starts;
  }
  {
    std::ofstream out(log, std::ios::app);
    out << getpid();
    for (int i = 1; i < argc; ++i) out << ' ' << argv[i];
    out << '\n';
  }
  if (starts > 0) return 0;

  desktop::AppContext context;
  context.identifier = "com.example.restart-probe";
  desktop::WindowDefinition main;
  main.label = "main";
  context.windows = {main};
  context.grants.operations["process:restart"] = {"main"};
  auto backend = std::make_unique<desktop::HeadlessBackend>();
  auto* headless = backend.get();
  desktop::AppBuilder builder(std::move(backend));
  builder.plugin(std::make_shared<desktop::SingleInstance>(
      [](desktop::App&, std::vector<std::string>, std::string) {}));
  builder.plugin(std::make_shared<desktop::ProcessRestart>());
  auto app = builder.build(context);
  if (!app) {
    std::cerr << app.error() << std::endl;
    return 1;
  }
  headless->start_loop();
  auto reply = headless->invoke("main", "plugin:process|restart");
  std::cerr << "still running: " << (reply ? reply->value.dump() : "no reply") << std::endl;
  return 4;
}
