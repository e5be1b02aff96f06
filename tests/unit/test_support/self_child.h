// Running one test of this very test binary as a child process, to observe what happens when
// a process ends or to have two processes work on the same files at once.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace qlx::testing {

/// The command that runs the test `test_name` ("Suite.Name") of this binary with `env` added.
inline ChildCommand self_test_command(const std::string& test_name,
                                      std::vector<std::pair<std::string, std::string>> env) {
  return {std::filesystem::read_symlink("/proc/self/exe").native(),
          {"--gtest_filter=" + test_name},
          std::move(env),
          {}};
}

/// Runs the test `test_name` ("Suite.Name") of this binary with `env` added and waits for it.
inline tl::expected<CapturedChild, std::string> run_self_test(
    const std::string& test_name, std::vector<std::pair<std::string, std::string>> env) {
  return run_captured(self_test_command(test_name, std::move(env)));
}

/// The value of the variable `name`, or empty text: a test that serves as such a child skips
/// itself when its variable is not set.
inline std::string child_variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace qlx::testing

namespace qlx::testing {

/// The value printed by a child as a line "@@ {key}={value}", or "<none>".
inline std::string reported(const std::string& out, const std::string& key) {
  const std::string marker = "@@ " + key + "=";
  const auto at = out.find(marker);
  if (at == std::string::npos) return "<none>";
  const auto begin = at + marker.size();
  return out.substr(begin, out.find('\n', begin) - begin);
}

}  // namespace qlx::testing
