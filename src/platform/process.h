// Child processes: start a program found on PATH with arguments, added environment variables
// and a working directory; capture its output, or let it share our standard streams and our
// stop signals; end the captured ones when the process stops.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace qlx {

/// What to start. `env` entries are set in order over the inherited environment, each
/// replacing a variable of the same name. An empty `cwd` keeps the process's own folder.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path cwd;
};

/// A finished captured child: both output streams as raw bytes and its exit status (a child
/// killed by signal N reads 128 + N).
struct CapturedChild {
  std::string out;
  std::string err;
  int exit_code = 0;
};

/// Runs `command` with an empty standard input, reads both output streams to their end and
/// waits for it. Fails with "program not found" or "{message} (os error {code})"; a command
/// with a NUL byte in any of its texts is not started ("Invalid argument (os error 22)"). Once
/// end_children_before_exit has been called, it never returns. Safe to call from several
/// threads at once.
tl::expected<CapturedChild, std::string> run_captured(const ChildCommand& command);

/// For a process on its way out: ends every child of run_captured that is still running and
/// returns once all of them have ended. Each gets SIGTERM, then SIGKILL when it has not ended
/// within a second; a child that leads a process group of its own has its group sent the same,
/// and SIGKILL once the children have ended. From the call on, no child starts and
/// run_captured gives nothing back: its callers wait until the process ends. Call it once.
void end_children_before_exit();

/// Runs `command` sharing this process's standard streams and waits for its exit status. Until
/// it ends, each SIGTERM, SIGINT and SIGHUP this process gets is passed on to it (one that
/// comes while it starts, once it runs); on return their former handling is back. The child
/// starts with those signals unblocked and at their default handling. One such child at a time,
/// in a process whose other threads block those signals or do not exist.
tl::expected<int, std::string> run_inherited(const ChildCommand& command);

/// The character that separates the entries of a path list such as PYTHONPATH or PATH.
char path_list_separator();

}  // namespace qlx
