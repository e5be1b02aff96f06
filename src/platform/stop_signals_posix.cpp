// The stop signals, blocked in every thread and taken by one thread that waits for them with
// sigwait, so that their work runs as ordinary code rather than in a signal handler.
#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace qlx {
namespace {

// Ends the process by `signal` at its default action, as if nobody had waited for it.
[[noreturn]] void end_by(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached: the unblocked signal has ended the process.
  std::_Exit(128 + signal);
}

[[noreturn]] void stop_on_first_of(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  end_children_before_exit();
  remove_private_temp_folder();
  remove_unfinished_writes();
  end_by(signal);
}

}  // namespace

void end_on_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  bool any = false;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A blocked signal is kept for sigwait even when it is ignored, so an ignored one
    // (nohup's SIGHUP, SIGINT of a background job) is left out to stay ignored.
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      sigaddset(&signals, signal);
      any = true;
    }
  }
  if (!any) return;
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(stop_on_first_of, signals).detach();
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

}  // namespace qlx
