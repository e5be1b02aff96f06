// Watch mode: a first run, then one run per burst of changes that comes more than a second
// after watching began or the last run ended.
#include "cli/watch_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/run_driver.h"
#include "engine/test_path.h"
#include "platform/terminal_style.h"

namespace qlx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReceiveTimeout = std::chrono::seconds(1);
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kRerunThreshold = std::chrono::seconds(1);

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void run_watch_loop(const std::vector<std::string>& test_paths, const RunEnv& env,
                    const OutputOptions& options) {
  const bool verbose = options.mode == OutputMode::Verbose;
  if (verbose) {
    print("\n" + styled("👀", {Color::Yellow, true}) + " " +
          styled("Watch Mode enabled", {Color::Yellow, false}) + " - Press Ctrl+C to exit\n");
  }
  run_tests(test_paths, true, env, options);

  auto [rerun, rerun_requests] = make_channel<std::monostate>();
  std::vector<std::filesystem::path> roots;
  for (const auto& path : test_paths) roots.push_back(resolve_test_path(env, path));

  auto watcher = create_file_watcher(
      [rerun = std::move(rerun)](const WatchNotice& notice) { on_watch_event(rerun, notice); });
  if (!watcher) {
    std::fflush(stdout);
    std::fprintf(stderr, "Failed to create the file watcher: %s\n", watcher.error().c_str());
    std::exit(101);
  }
  // A root that is missing or cannot be watched stays unwatched, silently.
  for (const auto& root : roots) (void)(*watcher)->watch(root);

  if (verbose) print("\n" + styled("👀", {Color::Yellow, false}) + " Watching for changes...\n");

  auto reference = Clock::now();
  for (;;) {
    for (;;) {
      const auto status = rerun_requests.recv_timeout(kReceiveTimeout).first;
      if (status == RecvStatus::Value) break;
      // Should the watcher ever let go of its handler, keep waiting without spinning.
      if (status == RecvStatus::Closed) std::this_thread::sleep_for(kReceiveTimeout);
    }
    std::this_thread::sleep_for(kSettle);
    while (rerun_requests.try_recv()) {
    }
    if (Clock::now() - reference <= kRerunThreshold) continue;

    if (verbose) {
      print("\n" + styled("🔄", {Color::Cyan, false}) + " File changed, re-running tests...\n");
    }
    run_tests(test_paths, true, env, options);
    reference = Clock::now();
  }
}

}  // namespace qlx
