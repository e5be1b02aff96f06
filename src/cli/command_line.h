// Reading the command line into the help and mcp requests, flags, test paths and options.
#pragma once

#include <string>
#include <vector>

#include "cli/output_options.h"

namespace qlx {

/// What the command line asks for. With `help` or `mcp` set, nothing after was read.
struct CommandLine {
  bool help = false;
  bool mcp = false;
  bool watch = false;
  bool compat = false;
  std::vector<std::string> test_paths;
  OutputOptions options;

  bool operator==(const CommandLine&) const = default;
};

/// Reads `args` (program name first). Never fails and prints nothing; arguments that are not
/// valid UTF-8 are taken with U+FFFD in place of each invalid sequence.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace qlx
