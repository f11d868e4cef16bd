// A program with the single-instance guard, on the headless backend. As a later instance it is
// ended by the guard (code 0 when the running instance took its arguments, 1 when not); as the
// first one it prints "first" and ends with code 3, or with "--hold" stays until it is killed.

#include <unistd.h>

#include <cstring>
#include <iostream>

#include "desktop/headless.hpp"
#include "desktop/single_instance.hpp"

int main(int argc, char** argv) {
  desktop::AppContext context;
  context.identifier = "com.example.instance-probe";
  desktop::AppBuilder builder(std::make_unique<desktop::HeadlessBackend>());
  builder.plugin(std::make_shared<desktop::SingleInstance>(
      [](desktop::App&, std::vector<std::string>, std::string) {}));
  auto app = builder.build(context);
  if (!app) {
    std::cerr << app.error() << std::endl;
    return 1;
  }
  std::cout << "first" << std::endl;
  if (argc > 1 && std::strcmp(argv[1], "--hold") == 0) {
    for (;;) pause();
  }
  return 3;
}
