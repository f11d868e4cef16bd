// A program with the single-instance guard, on the headless backend. As a later instance it is
// ended by the guard with code 0; as the first one it prints "first" and ends with code 3.

#include <iostream>

#include "desktop/headless.hpp"
#include "desktop/single_instance.hpp"

int main() {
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
  return 3;
}
