// Fake Python interpreters for tests: small executable scripts that give exact answers and
// record how they were started.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support/temp_folder.h"

namespace qlx::testing {

/// Writes the executable `name` into `folder`: started with any arguments, it records them,
/// its working directory and its environment as JSON ({"args", "cwd", "env"}) in the file
/// `record`, writes `out` to standard output and ends with `status`.
inline std::filesystem::path write_recording_interpreter(const TempFolder& folder,
                                                         const std::string& name,
                                                         const std::filesystem::path& record,
                                                         const std::string& out = "",
                                                         int status = 0) {
  const std::string script =
      "#!/usr/bin/python3 -I\n"
      "import json, os, sys\n"
      "with open(" +
      nlohmann::json(record.native()).dump() +
      ", 'w') as f:\n"
      "    json.dump({'args': sys.argv[1:], 'cwd': os.getcwd(), 'env': dict(os.environ)}, f)\n"
      "sys.stdout.write(" +
      nlohmann::json(out).dump() +
      ")\n"
      "sys.exit(" +
      std::to_string(status) + ")\n";
  return folder.write_script(name, script);
}

/// What a recording interpreter wrote, or null when it never ran.
inline nlohmann::json read_record(const std::filesystem::path& record) {
  const auto text = read_text(record);
  if (text.empty()) return nullptr;
  return nlohmann::json::parse(text);
}

}  // namespace qlx::testing
