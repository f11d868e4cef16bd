// Stands in for the user's URL handler: appends each argument it was given, one a line, to the
// file named by $FAKE_URL_HANDLER_LOG.

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* log = std::getenv("FAKE_URL_HANDLER_LOG");
  if (log == nullptr) return 2;
  std::ofstream out(log, std::ios::app);
  for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  return 0;
}
