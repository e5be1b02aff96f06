// The qlx entry point: hands the argument list to the main flow.
#include <string>
#include <vector>

#include "cli/main_flow.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return qlx::run_main(args);
}
