// Tests of the Python child command lines: program, argument order, working directory and the
// added environment of each, checked as built and as a fake interpreter receives them.
#include "engine/python_children.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support/fake_interpreter.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using qlx::testing::read_record;
using qlx::testing::TempFolder;
using qlx::testing::write_recording_interpreter;
using Vars = std::vector<std::pair<std::string, std::string>>;

// Only the companion children get this set; kU goes to every child except the version probe.
const Vars kS = {{"SQLALCHEMY_SILENCE_UBER_WARNING", "1"},
                 {"SQLALCHEMY_LOG", "0"},
                 {"QUARNTEST_SUBPROCESS", "1"}};
const Vars kU = {{"PYTHONUTF8", "1"}, {"PYTHONIOENCODING", "utf-8"}, {"PYTHONUNBUFFERED", "1"}};
// The MCP server gets the same three variables in the opposite order, and every env comparison is
// order-sensitive.
const Vars kUReversed = {
    {"PYTHONUNBUFFERED", "1"}, {"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};

// Joins the lists in order, because command.env is compared as an ordered vector.
Vars concat(std::initializer_list<Vars> parts) {
  Vars all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  std::string what;
  ChildCommand command;
  std::vector<std::string> args;
  Vars env;
};

// The command lines for `env`, with what each must hold.
std::vector<Case> cases_for(const RunEnv& env, const std::filesystem::path& answer) {
  // When set, PYTHONPATH comes first in each env; when unset, it is left out entirely.
  const Vars p = env.pythonpath ? Vars{{"PYTHONPATH", *env.pythonpath}} : Vars{};
  // Paths that begin with "-" show how each collector handles them. pytest gets "./-x" so it
  // cannot read the path as an option, the companion gets "-x" unchanged, and "a-b" is never
  // touched.
  const std::vector<std::string> paths = {"tests", "other dir/t.py", "/abs/x", "-x", "a-b"};
  // The MCP server case ignores env.pythonpath and carries "/companion" as its whole PYTHONPATH,
  // placed after the UTF-8 variables.
  return {
      {"version probe",
       version_probe_command(env.interpreter, env.root, env.pythonpath),
       {"-c", "import platform; print(platform.python_version())"},
       p},
      {"companion run",
       companion_run_command(env, "tests/test_a.py", "TestK.test_b", answer),
       {"-m", env.module, "run", "--path", "tests/test_a.py", "--qual", "TestK.test_b",
        "--out-json", answer.native()},
       concat({p, kS, kU})},
      {"pytest run",
       pytest_run_command(env, "tests/test_a.py::test_b[x y]"),
       {"-m", "pytest", "-q", "--rootdir=.", "tests/test_a.py::test_b[x y]"},
       concat({p, kU})},
      {"pytest run of a node id that looks like an option",
       pytest_run_command(env, "--basetemp=t/test_a.py::test_b"),
       {"-m", "pytest", "-q", "--rootdir=.", "./--basetemp=t/test_a.py::test_b"},
       concat({p, kU})},
      {"companion collect",
       companion_collect_command(env, paths, answer),
       {"-m", env.module, "collect", "tests", "other dir/t.py", "/abs/x", "-x", "a-b", "--out-json",
        answer.native()},
       concat({p, kS, kU})},
      {"pytest collect",
       pytest_collect_command(env, paths),
       {"-m", "pytest", "--collect-only", "--verbosity=-1", "--rootdir=.", "tests",
        "other dir/t.py", "/abs/x", "./-x", "a-b"},
       concat({p, kU})},
      {"mcp server",
       mcp_server_command(env, "/companion"),
       {"-m", "quarnelox_py.mcp_server"},
       concat({kUReversed, {{"PYTHONPATH", "/companion"}}})},
  };
}

// Runs every case with and without a project PYTHONPATH; the program and working directory come
// from the RunEnv either way.
TEST(PythonChildren, BuildEachCommandLineWithItsEnvironmentInOrder) {
  for (const auto& pythonpath :
       {std::optional<std::string>("/p:/p/src"), std::optional<std::string>()}) {
    const RunEnv env{"py3", "companion_mod", "/proj", "ff", pythonpath, false};
    for (const auto& c : cases_for(env, "/tmp/answer.json")) {
      EXPECT_EQ(c.command.program, "py3") << c.what;
      EXPECT_EQ(c.command.args, c.args) << c.what;
      EXPECT_EQ(c.command.env, c.env) << c.what;
      EXPECT_EQ(c.command.cwd, std::filesystem::path("/proj")) << c.what;
    }
  }
}

// An absent or whitespace-only setting gives an empty PYTHONPATH, which is still set. Any other
// value passes through verbatim, spaces included.
TEST(PythonChildren, TheMcpServerGetsTheConfiguredEntryAloneAsItsPythonpath) {
  // The project's own folders are in the RunEnv's PYTHONPATH and stay out of the server's.
  const RunEnv env{"py3", "m", "/proj", "ff", "/companion:/proj:/proj/src", false};
  const struct {
    std::optional<std::string> configured;
    std::string pythonpath;
  } cases[] = {
      {std::nullopt, ""},         {" \t", ""}, {"/companion", "/companion"},
      {"/proj/src", "/proj/src"},  // configured explicitly, so it stays
      {" a:b ", " a:b "},
  };
  for (const auto& c : cases) {
    const auto command = mcp_server_command(env, c.configured);
    EXPECT_EQ(command.env, concat({kUReversed, {{"PYTHONPATH", c.pythonpath}}}))
        << c.configured.value_or("(none)");
  }
}

// The fake interpreter's folder and the project root both have spaces in their names, and the
// PYTHONPATH mixes ":" and ";". Any quoting or splitting of these values would therefore show up
// in the recorded arguments, folder and variables.
TEST(PythonChildren, AFakeInterpreterReceivesTheArgumentsFolderAndVariables) {
  TempFolder temp;
  const auto record = temp / "record.json";
  const auto root = temp.make_dir("project root");
  const RunEnv env{write_recording_interpreter(temp, "fake python", record).native(),
                   "companion_mod",
                   root,
                   "ff",
                   "/p:/p/src;x",
                   false};
  for (const auto& c : cases_for(env, temp / "answer.json")) {
    // Removing the record first keeps a previous case's record from passing for this one.
    std::filesystem::remove(record);
    // The MCP server runs with inherited streams, which yield only an exit status. The other
    // children are captured so that their stderr can be printed on failure.
    if (c.what == "mcp server") {
      const auto status = run_inherited(c.command);
      ASSERT_TRUE(status.has_value()) << status.error();
      EXPECT_EQ(*status, 0);
    } else {
      const auto child = run_captured(c.command);
      ASSERT_TRUE(child.has_value()) << child.error();
      EXPECT_EQ(child->exit_code, 0) << c.what << child->err;
    }
    // The object check shows that the fake interpreter actually ran and wrote its record.
    const auto seen = read_record(record);
    ASSERT_TRUE(seen.is_object()) << c.what;
    EXPECT_EQ(seen["args"].get<std::vector<std::string>>(), c.args) << c.what;
    EXPECT_EQ(seen["cwd"], root.native()) << c.what;
    for (const auto& [name, value] : c.env) EXPECT_EQ(seen["env"][name], value) << c.what << name;
    // Variables of a set a child does not get stay out, unless the test runs inheriting them.
    if (!std::getenv("QUARNTEST_SUBPROCESS")) {
      // Only the two companion children should carry QUARNTEST_SUBPROCESS.
      EXPECT_EQ(seen["env"].contains("QUARNTEST_SUBPROCESS"), c.what.starts_with("companion"))
          << c.what;
    }
    if (!std::getenv("PYTHONUTF8")) {
      // Every child except the version probe should carry PYTHONUTF8.
      EXPECT_EQ(seen["env"].contains("PYTHONUTF8"), c.what != "version probe") << c.what;
    }
  }
}

}  // namespace
}  // namespace qlx
