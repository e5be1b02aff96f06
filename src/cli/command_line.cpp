// Reading the argument list: the help and mcp requests, the watch and compatibility scans over
// every argument, then the options and test paths from left to right.
#include "cli/command_line.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/text.h"

namespace qlx {
namespace {

/// True when any argument, the program name included, is one of `names`.
bool any_is(const std::vector<std::string>& args, std::initializer_list<std::string_view> names) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
    return std::find(names.begin(), names.end(), arg) != names.end();
  });
}

OutputMode mode_of(bool json, bool quiet, bool verbose) {
  if (json) return OutputMode::Json;
  if (quiet) return OutputMode::Normal;
  if (verbose) return OutputMode::Verbose;
  return OutputMode::Normal;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& raw_args) {
  std::vector<std::string> args;
  args.reserve(raw_args.size());
  for (const auto& arg : raw_args) args.push_back(utf8_lossy(arg));

  CommandLine line;
  if (any_is(args, {"-h", "--help"})) {
    line.help = true;
    return line;
  }
  if (args.size() >= 2 && args[1] == "mcp") {
    line.mcp = true;
    return line;
  }
  line.watch = any_is(args, {"-w", "--watch"});
  line.compat = any_is(args, {"--compat"});

  bool json = false;
  bool quiet = false;
  bool verbose = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if ((arg == "-p" || arg == "--path") && has_value) {
      line.test_paths.push_back(args[++i]);
    } else if (arg == "--out-json" && has_value) {
      line.options.out_json = args[++i];
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg.starts_with('-') || arg == "quarnelox") {
      // Watch and compatibility flags were counted above; other options are ignored silently.
    } else {
      line.test_paths.push_back(arg);
    }
  }
  line.options.mode = mode_of(json, quiet, verbose);
  return line;
}

}  // namespace qlx
