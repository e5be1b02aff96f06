// Child processes on posix_spawnp, with close-on-exec pipes drained together through poll, the
// stop signals passed on to a child that shares our streams, and a record of the captured
// children still running, so that a stop can end them.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/descriptor_posix.h"
#include "platform/files.h"

extern char** environ;

namespace qlx {
namespace {

std::string errno_text(int code) {
  return os_error_text(std::error_code(code, std::generic_category()));
}

tl::expected<std::pair<Descriptor, Descriptor>, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(errno_text(errno));
  return std::pair{Descriptor(fds[0]), Descriptor(fds[1])};
}

// The child's environment: ours, with the command's variables set over it in order.
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> entries;
  std::map<std::string, std::size_t, std::less<>> index;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (index.count(name)) {
      entries[index[name]] = std::move(entry);
    } else {
      index.emplace(std::move(name), entries.size());
      entries.push_back(std::move(entry));
    }
  }
  for (const auto& [name, value] : command.env) {
    std::string entry = name + "=" + value;
    if (auto it = index.find(name); it != index.end()) {
      entries[it->second] = std::move(entry);
    } else {
      index.emplace(name, entries.size());
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Stdio wiring for the child: -1 in a slot keeps our own stream.
struct Wiring {
  bool null_stdin = false;
  int out = -1;
  int err = -1;
};

// Every descriptor of ours stays out of the child: the pipes are close-on-exec, and anything
// another part of the process opened without that flag is closed by the spawn itself.
tl::expected<void, std::string> add_file_actions(posix_spawn_file_actions_t* actions,
                                                 const ChildCommand& command,
                                                 const Wiring& wiring) {
  int rc = 0;
  if (wiring.null_stdin) {
    rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0 && wiring.out >= 0) {
    rc = posix_spawn_file_actions_adddup2(actions, wiring.out, STDOUT_FILENO);
  }
  if (rc == 0 && wiring.err >= 0) {
    rc = posix_spawn_file_actions_adddup2(actions, wiring.err, STDERR_FILENO);
  }
  if (rc == 0 && !command.cwd.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(actions, command.cwd.c_str());
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  if (rc != 0) return tl::unexpected(errno_text(rc));
  return {};
}

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child starts with SIGPIPE at its default and no signal blocked, whatever this process
// or the spawning thread has set.
tl::expected<void, std::string> set_signal_defaults(posix_spawnattr_t* attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  int rc = posix_spawnattr_setsigdefault(attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return tl::unexpected(errno_text(rc));
  return {};
}

// True when a text of the command holds a NUL byte, which would silently end its word: the
// child would get a shorter argument than the one asked for.
bool holds_nul(const ChildCommand& command) {
  auto nul_in = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (nul_in(command.program) || nul_in(command.cwd.native())) return true;
  for (const auto& arg : command.args) {
    if (nul_in(arg)) return true;
  }
  for (const auto& [name, value] : command.env) {
    if (nul_in(name) || nul_in(value)) return true;
  }
  return false;
}

tl::expected<pid_t, std::string> spawn(const ChildCommand& command, const Wiring& wiring) {
  if (command.program.empty()) return tl::unexpected(std::string("program not found"));
  if (holds_nul(command)) return tl::unexpected(errno_text(EINVAL));
  // A missing working directory would otherwise fail inside the spawn as ENOENT and read as a
  // missing program.
  if (!command.cwd.empty()) {
    struct stat st;
    if (::stat(command.cwd.c_str(), &st) != 0) return tl::unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return tl::unexpected(errno_text(ENOTDIR));
  }
  FileActions actions;
  if (auto added = add_file_actions(actions.get(), command, wiring); !added) {
    return tl::unexpected(added.error());
  }
  SpawnAttributes attr;
  if (auto set = set_signal_defaults(attr.get()); !set) return tl::unexpected(set.error());

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  auto argv = pointers(argv_texts);
  auto env_texts = child_environment(command);
  auto envp = pointers(env_texts);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attr.get(),
                                argv.data(), envp.data());
  if (rc == ENOENT) return tl::unexpected(std::string("program not found"));
  if (rc != 0) return tl::unexpected(errno_text(rc));
  return pid;
}

// Waits until `pid` has ended, leaving it unreaped, so that its id cannot be taken by another
// process meanwhile.
tl::expected<void, std::string> wait_for_end(pid_t pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return tl::unexpected(errno_text(errno));
  }
  return {};
}

tl::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return tl::unexpected(errno_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Reads both pipes to their end at once, so neither fills while we block on the other.
tl::expected<void, std::string> drain(Descriptor& out, Descriptor& err, std::string& out_bytes,
                                      std::string& err_bytes) {
  char buffer[65536];
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&out_bytes, &err_bytes};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;
        --open;
      } else if (errno != EINTR) {
        return tl::unexpected(errno_text(errno));
      }
    }
  }
  return {};
}

// The signals by which a client stops a program it started, passed on to the child.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// The child the stop signals go to, 0 while there is none. The handler reads it, so it must be
// a lock-free atomic.
std::atomic<pid_t> stop_signal_target{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void pass_stop_signal_on(int signal) {
  const int saved_errno = errno;
  const pid_t target = stop_signal_target.load();
  if (target > 0) ::kill(target, signal);
  errno = saved_errno;
}

// While it lives, the stop signals are handled by passing them on to the child named by
// `forward_to`. They stay blocked until then and again from `stop`, so one that comes while the
// child starts waits for it, and none is sent to an id after the child has been reaped. The
// former handling and mask come back when it goes; a signal still pending then meets them.
class StopSignalForwarding {
 public:
  StopSignalForwarding() {
    sigemptyset(&stop_signals_);
    for (const int signal : kStopSignals) sigaddset(&stop_signals_, signal);
    ::pthread_sigmask(SIG_BLOCK, &stop_signals_, &former_mask_);
    struct sigaction action = {};
    action.sa_handler = pass_stop_signal_on;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait comes back with EINTR after each signal and is started again,
    // which also lets a runtime that defers handlers to its own calls (ThreadSanitizer does)
    // run this one while we wait.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
      ::sigaction(kStopSignals[i], &action, &former_actions_[i]);
    }
  }
  ~StopSignalForwarding() {
    stop();
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
      ::sigaction(kStopSignals[i], &former_actions_[i], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &former_mask_, nullptr);
  }
  StopSignalForwarding(const StopSignalForwarding&) = delete;
  StopSignalForwarding& operator=(const StopSignalForwarding&) = delete;

  void forward_to(pid_t child) {
    stop_signal_target.store(child);
    ::pthread_sigmask(SIG_UNBLOCK, &stop_signals_, nullptr);
  }
  void stop() {
    ::pthread_sigmask(SIG_BLOCK, &stop_signals_, nullptr);
    stop_signal_target.store(0);
  }

 private:
  sigset_t stop_signals_;
  sigset_t former_mask_;
  struct sigaction former_actions_[kStopSignalCount];
};

// The captured children that have been started and not yet reaped. A child is entered as soon
// as its spawn returns and leaves before it is reaped, so an id found here is never that of
// another process. Once `stopping` is set, nothing enters or leaves any more: a spawn that has
// begun still enters its child, and every caller that would start a child or take one back
// waits for the end of the process instead.
struct LiveChildren {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<pid_t> pids;
  int starting = 0;
  bool stopping = false;
};

// Never destroyed: a stop may come while the process runs its exit steps.
LiveChildren& live_children() {
  static LiveChildren* const children = new LiveChildren;
  return *children;
}

[[noreturn]] void wait_for_the_end_of_the_process(std::unique_lock<std::mutex>& lock) {
  for (;;) live_children().changed.wait(lock);
}

// spawn, with the child entered among the live children.
tl::expected<pid_t, std::string> spawn_live(const ChildCommand& command, const Wiring& wiring) {
  auto& live = live_children();
  {
    std::unique_lock lock(live.mutex);
    if (live.stopping) wait_for_the_end_of_the_process(lock);
    ++live.starting;
  }
  auto pid = spawn(command, wiring);
  std::unique_lock lock(live.mutex);
  --live.starting;
  if (pid) live.pids.push_back(*pid);
  live.changed.notify_all();
  if (!pid && live.stopping) wait_for_the_end_of_the_process(lock);
  return pid;
}

// Takes the ended, unreaped child `pid` off the live children, so that it may be reaped.
void release_live(pid_t pid) {
  auto& live = live_children();
  std::unique_lock lock(live.mutex);
  if (live.stopping) wait_for_the_end_of_the_process(lock);
  std::erase(live.pids, pid);
}

// Waits for the end of the live child `pid`, takes it off the live children and reaps it.
tl::expected<int, std::string> reap_live(pid_t pid) {
  const auto ended = wait_for_end(pid);
  release_live(pid);
  if (!ended) return tl::unexpected(ended.error());
  return wait_for(pid);
}

// True when the unreaped child `pid` has ended (or is no child of ours at all).
bool has_ended(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  return info.si_pid != 0;
}

// Waits until every child of `pids` has ended, or until `limit` has passed; true when all have.
bool all_ended_within(const std::vector<pid_t>& pids, std::chrono::steady_clock::duration limit) {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::all_of(pids.begin(), pids.end(), has_ended)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// Sends `signal` to every child of `pids` and to the process group of each of `leaders`. Each
// id is that of an unreaped child, so none names another process or another group.
void signal_children(const std::vector<pid_t>& pids, const std::vector<pid_t>& leaders,
                     int signal) {
  for (const pid_t pid : pids) ::kill(pid, signal);
  for (const pid_t leader : leaders) ::kill(-leader, signal);
}

}  // namespace

void end_children_before_exit() {
  constexpr auto kGrace = std::chrono::seconds(1);
  auto& live = live_children();
  std::vector<pid_t> pids;
  {
    std::unique_lock lock(live.mutex);
    live.stopping = true;
    live.changed.wait(lock, [&live] { return live.starting == 0; });
    pids = live.pids;
  }
  // A child that leads a process group of its own takes its group along. The group of this
  // process, which it may share with whoever started it, is never signalled.
  std::vector<pid_t> leaders;
  for (const pid_t pid : pids) {
    if (::getpgid(pid) == pid) leaders.push_back(pid);
  }
  signal_children(pids, leaders, SIGTERM);
  const bool ended = all_ended_within(pids, kGrace);
  // SIGKILL for a child that outlasts the grace, and for whatever is left in the groups.
  if (!ended || !leaders.empty()) signal_children(pids, leaders, SIGKILL);
  while (!all_ended_within(pids, kGrace)) {
  }
}

tl::expected<CapturedChild, std::string> run_captured(const ChildCommand& command) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return tl::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return tl::unexpected(err_pipe.error());
  auto& [out_read, out_write] = *out_pipe;
  auto& [err_read, err_write] = *err_pipe;

  auto pid = spawn_live(command, Wiring{true, out_write.get(), err_write.get()});
  out_write.reset();
  err_write.reset();
  if (!pid) return tl::unexpected(pid.error());

  CapturedChild child;
  auto drained = drain(out_read, err_read, child.out, child.err);
  // Closing our read ends first means a child still writing after a failed drain gets EPIPE
  // instead of blocking forever while we wait for it.
  out_read.reset();
  err_read.reset();
  auto code = reap_live(*pid);
  if (!drained) return tl::unexpected(drained.error());
  if (!code) return tl::unexpected(code.error());
  child.exit_code = *code;
  return child;
}

// The child starts with the stop signals unblocked and at their default handling: the spawn
// sets its mask, and a handled signal is reset by the exec.
tl::expected<int, std::string> run_inherited(const ChildCommand& command) {
  StopSignalForwarding forwarding;
  auto pid = spawn(command, Wiring{});
  if (!pid) return tl::unexpected(pid.error());
  forwarding.forward_to(*pid);
  auto ended = wait_for_end(*pid);
  forwarding.stop();
  if (!ended) return tl::unexpected(ended.error());
  return wait_for(*pid);
}

char path_list_separator() {
  return ':';
}

}  // namespace qlx
