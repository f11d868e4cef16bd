// The program entry: everything happens in run().
#include "lib/run.hpp"

int main() {
  quorvane::RunOptions options;
#ifdef QUORVANE_TEST_BUILD
  options = quorvane::test_run_options();
#endif
  return quorvane::run(options);
}
