// The command line: arguments (cut from the input at NUL bytes, the program name first) are
// read without failing, and every text kept from them is UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_check.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"qlx"};
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const auto end = std::min(bytes.find('\0', start), bytes.size());
    args.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  const qlx::CommandLine line = qlx::parse_command_line(args);
  if (line.help || line.mcp) {
    fuzz_require(line.test_paths.empty() && !line.watch && !line.compat,
                 "help and mcp read nothing further");
    return 0;
  }
  fuzz_require(line.test_paths.size() < args.size(), "each test path comes from one argument");
  for (const auto& path : line.test_paths) {
    fuzz_require(qlx::is_valid_utf8(path), "test paths are UTF-8");
  }
  if (line.options.out_json) {
    fuzz_require(qlx::is_valid_utf8(line.options.out_json->native()), "--out-json is UTF-8");
  }
  return 0;
}
