// Watch mode: run, then run again after each burst of changes under the test paths.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/output_options.h"
#include "env/run_env.h"
#include "platform/channel.h"
#include "platform/watcher.h"

namespace qlx {

/// The watcher's handler: a create or modify event sends one empty message on `rerun`;
/// anything else, errors included, does nothing.
void on_watch_event(const Sender<std::monostate>& rerun, const WatchNotice& notice);

/// Runs the tests, watches the test paths and re-runs once per burst of changes; never
/// returns. Ends the process with status 101 when the watcher cannot be created.
[[noreturn]] void run_watch_loop(const std::vector<std::string>& test_paths, const RunEnv& env,
                                 const OutputOptions& options);

}  // namespace qlx
