// The main flow of qlx.
#include "cli/main_flow.h"

#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "cli/mcp_launcher.h"
#include "cli/usage_text.h"
#include "cli/watch_loop.h"
#include "config/config_loading.h"
#include "engine/run_driver.h"
#include "env/environment.h"
#include "env/test_dir_discovery.h"
#include "platform/stop_signals.h"
#include "platform/terminal_style.h"
#include "platform/text.h"

namespace qlx {
namespace {

// Depth handed to discover_test_dirs under the environment's root; it is used only when neither
// the command line nor the configuration names test paths.
constexpr std::size_t kDiscoveryDepth = 5;

// Writes the bytes as they are and flushes at once, so the text is out before whatever the caller
// does next.
void print_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The command line's paths, else the configuration's, else the discovered test folders.
std::vector<std::string> choose_test_paths(const CommandLine& command_line, const RunEnv& env) {
  // The first source that gives a non-empty list wins; an empty configured list falls through to
  // discovery, and the project configuration is loaded only when the command line named no path.
  if (!command_line.test_paths.empty()) return command_line.test_paths;
  auto configured = python_config_or_default(load_project_config()).test_paths;
  if (!configured.empty()) return configured;
  return dirs_to_strings(discover_test_dirs(env.root, kDiscoveryDepth));
}

}  // namespace

std::vector<std::string> dirs_to_strings(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::string> texts;
  texts.reserve(dirs.size());
  for (const auto& dir : dirs) texts.push_back(path_to_text(dir));
  return texts;
}

int run_main(const std::vector<std::string>& args) {
  const CommandLine command_line = parse_command_line(args);
  if (command_line.help) {
    print_stdout(usage_text());
    return 0;
  }
  // The server's status becomes the process's exit status here, before the stop-signal handling
  // below is set up.
  if (command_line.mcp) std::exit(run_mcp_server());
  // Before the first thread and the first child: every thread inherits the blocked signals.
  end_on_stop_signals();

  const OutputOptions& options = command_line.options;
  if (options.mode == OutputMode::Verbose) {
    print_stdout("\n" + styled("QuarnTest Engine", {Color::Cyan, true}) + "\n");
  }
  const RunEnv env =
      detect_environment(command_line.compat, command_line.watch ? "watch=1" : "watch=0");
  const std::vector<std::string> test_paths = choose_test_paths(command_line, env);

  // run_watch_loop never returns, so the single run below happens only without watch.
  if (command_line.watch) run_watch_loop(test_paths, env, options);
  run_tests(test_paths, false, env, options);
  return 0;
}

}  // namespace qlx
