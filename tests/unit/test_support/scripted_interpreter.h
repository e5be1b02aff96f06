// A scripted stand-in for the Python interpreter: a /bin/sh script that logs its arguments and
// gives the answer file, standard output, standard error and exit status a test chose.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"

namespace qlx::testing {

/// What the fake gives on each call. The answer file is the argument after "--out-json".
struct FakeAnswer {
  std::optional<std::string> answer_file;  ///< bytes written there; nothing when absent
  bool answer_is_folder = false;           ///< make a folder at the answer path instead
  std::string out{};
  std::string err{};
  int exit_code = 0;
  std::string meanwhile{};  ///< shell commands run first, as if by the test while it runs
};

/// A fake interpreter living in `folder`; `answer` may be changed between calls.
class FakeInterpreter {
 public:
  explicit FakeInterpreter(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string dir = folder_.native();
    write("python",
          "#!/bin/sh\n"
          "d='" +
              dir +
              "'\n"
              "printf '%s\\037' \"$@\" >> \"$d/calls\"\n"
              "printf '\\n' >> \"$d/calls\"\n"
              "[ -f \"$d/meanwhile\" ] && . \"$d/meanwhile\"\n"
              "out=; prev=\n"
              "for a in \"$@\"; do [ \"$prev\" = --out-json ] && out=$a; prev=$a; done\n"
              "[ -f \"$d/answer\" ] && cat \"$d/answer\" > \"$out\"\n"
              "[ -f \"$d/answer_is_folder\" ] && mkdir \"$out\"\n"
              "[ -f \"$d/out\" ] && cat \"$d/out\"\n"
              "[ -f \"$d/err\" ] && cat \"$d/err\" >&2\n"
              "exit $(cat \"$d/status\")\n");
    std::filesystem::permissions(program_path(), std::filesystem::perms::owner_all);
    answer({});
  }

  /// Sets what the following calls give.
  void answer(const FakeAnswer& answer) const {
    std::error_code ignored;
    for (const char* name : {"answer", "answer_is_folder", "meanwhile"}) {
      std::filesystem::remove(folder_ / name, ignored);
    }
    if (answer.answer_file) write("answer", *answer.answer_file);
    if (answer.answer_is_folder) write("answer_is_folder", "");
    if (!answer.meanwhile.empty()) write("meanwhile", answer.meanwhile + "\n");
    write("out", answer.out);
    write("err", answer.err);
    write("status", std::to_string(answer.exit_code));
  }

  /// The program to put in `RunEnv.interpreter`.
  std::string program() const { return program_path().native(); }

  /// The arguments of every call so far, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> calls;
    if (!std::filesystem::exists(folder_ / "calls")) return calls;
    std::istringstream log(read_bytes(folder_ / "calls"));
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> args;
      std::istringstream fields(line);
      for (std::string arg; std::getline(fields, arg, '\037');) args.push_back(arg);
      calls.push_back(args);
    }
    return calls;
  }

 private:
  std::filesystem::path program_path() const { return folder_ / "python"; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::filesystem::path folder_;
};

/// The argument that follows `flag` in `args`, or "<none>".
inline std::string argument_after(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "<none>";
}

}  // namespace qlx::testing
