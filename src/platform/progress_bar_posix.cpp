// Standard error as the progress bar's output: write, isatty and the TIOCGWINSZ width.
#include "platform/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_style.h"

namespace qlx {
namespace {

// Writes all of `bytes` to standard error; a failed write drops the rest silently.
void write_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t stderr_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

BarOutput stderr_bar_output() {
  BarOutput output;
  output.terminal = ::isatty(STDERR_FILENO) == 1;
  if (!output.terminal) return output;
  output.write = write_stderr;
  output.colors = bar_colors_enabled();
  output.columns = stderr_columns;
  output.now = [] { return std::chrono::steady_clock::now(); };
  return output;
}

}  // namespace qlx
