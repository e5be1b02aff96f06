// Program, arguments, working directory and added variables of each Python child.
#include "engine/python_children.h"

#include "platform/text.h"

namespace qlx {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Without a configured value no PYTHONPATH entry is added to the child's list.
void add_pythonpath(Env& env, const std::optional<std::string>& pythonpath) {
  if (pythonpath) env.emplace_back("PYTHONPATH", *pythonpath);
}

// These are added only for companion children, through `python` with `companion` set.
void add_companion_vars(Env& env) {
  env.emplace_back("SQLALCHEMY_SILENCE_UBER_WARNING", "1");
  env.emplace_back("SQLALCHEMY_LOG", "0");
  env.emplace_back("QUARNTEST_SUBPROCESS", "1");
}

// The encoding variables make the captured output UTF-8. Unbuffered output means text written
// before an abrupt end still reaches the pipes.
void add_utf8_vars(Env& env) {
  env.emplace_back("PYTHONUTF8", "1");
  env.emplace_back("PYTHONIOENCODING", "utf-8");
  env.emplace_back("PYTHONUNBUFFERED", "1");
}

// pytest reads an argument that begins with "-" as an option; "./" in front keeps it a path.
std::string pytest_path_argument(const std::string& path) {
  // For example, "-k_test.py" goes out as "./-k_test.py". Any other path, including "./x" or an
  // empty one, is left as it is.
  return path.starts_with('-') ? "./" + path : path;
}

// The aggregate fills program, arguments, added variables and working folder in that order. The
// child therefore runs in `env.root`, which is what "--rootdir=." in the pytest commands refers
// to. Variables are appended as PYTHONPATH, then the companion's, then the UTF-8 ones.
ChildCommand python(const RunEnv& env, std::vector<std::string> args, bool companion) {
  ChildCommand command{env.interpreter, std::move(args), {}, env.root};
  add_pythonpath(command.env, env.pythonpath);
  if (companion) add_companion_vars(command.env);
  add_utf8_vars(command.env);
  return command;
}

}  // namespace

// The probe gets no companion or UTF-8 variables, and it takes the interpreter and root directly
// because no RunEnv exists yet.
ChildCommand version_probe_command(const std::string& interpreter,
                                   const std::filesystem::path& root,
                                   const std::optional<std::string>& pythonpath) {
  ChildCommand command{
      interpreter, {"-c", "import platform; print(platform.python_version())"}, {}, root};
  add_pythonpath(command.env, pythonpath);
  return command;
}

// `path` goes out unchanged, with no leading-dash rewrite, because it follows "--path" as its
// value.
ChildCommand companion_run_command(const RunEnv& env, const std::string& path,
                                   const std::string& qualname,
                                   const std::filesystem::path& answer) {
  return python(
      env,
      {"-m", env.module, "run", "--path", path, "--qual", qualname, "--out-json", answer.native()},
      true);
}

// In compat mode the collected node id is the test's qualname, so it names the same test under the
// same rootdir.
ChildCommand pytest_run_command(const RunEnv& env, const std::string& node_id) {
  return python(env, {"-m", "pytest", "-q", "--rootdir=.", pytest_path_argument(node_id)}, false);
}

// The test paths sit between "collect" and "--out-json" and are passed as given.
ChildCommand companion_collect_command(const RunEnv& env,
                                       const std::vector<std::string>& test_paths,
                                       const std::filesystem::path& answer) {
  std::vector<std::string> args{"-m", env.module, "collect"};
  args.insert(args.end(), test_paths.begin(), test_paths.end());
  args.push_back("--out-json");
  args.push_back(answer.native());
  return python(env, std::move(args), true);
}

// The fixed options come before the paths, so every path is rewritten only when it begins with
// "-".
ChildCommand pytest_collect_command(const RunEnv& env, const std::vector<std::string>& test_paths) {
  std::vector<std::string> args{"-m", "pytest", "--collect-only", "--verbosity=-1", "--rootdir=."};
  for (const auto& path : test_paths) args.push_back(pytest_path_argument(path));
  return python(env, std::move(args), false);
}

// The variable list is built here instead of through `python`, so the server gets no companion
// variables and none of `env.pythonpath`.
ChildCommand mcp_server_command(const RunEnv& env,
                                const std::optional<std::string>& configured_pythonpath) {
  ChildCommand command{env.interpreter, {"-m", "quarnelox_py.mcp_server"}, {}, env.root};
  command.env = {{"PYTHONUNBUFFERED", "1"}, {"PYTHONIOENCODING", "utf-8"}, {"PYTHONUTF8", "1"}};
  // Always set, so that no PYTHONPATH of the calling environment reaches the server either;
  // Python reads an empty one as no entry at all.
  const bool configured = configured_pythonpath && !is_blank(*configured_pythonpath);
  // For example, a configured "   " is blank and goes out as an empty PYTHONPATH.
  command.env.emplace_back("PYTHONPATH", configured ? *configured_pythonpath : "");
  return command;
}

}  // namespace qlx
