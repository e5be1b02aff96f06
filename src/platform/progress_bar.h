// A terminal progress bar, by default drawn on standard error and silent when standard error
// is no terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qlx {

/// Where and how a bar draws. `write` receives every byte drawn; nothing at all is drawn
/// unless `terminal` is true. `colors` styles the bar's cells; `columns` gives the terminal's
/// width (0 when unknown); `now` is the clock of the redraw limit.
struct BarOutput {
  std::function<void(std::string_view)> write;
  bool terminal = false;
  bool colors = false;
  std::function<std::size_t()> columns;
  std::function<std::chrono::steady_clock::time_point()> now;
};

/// Standard error as it is now: whether it is a terminal, its width, and the bar colour
/// decision of the process.
BarOutput stderr_bar_output();

/// A bar of "{bar:40.cyan/blue} {pos}/{len} {msg}" with "█" for done cells and "░" for the
/// others. Advancing redraws at most once per 50 ms on average, in bursts of up to 20; lines
/// printed above it are drawn at once. A drawn line is cut to the terminal's width. Dropping
/// an unfinished bar leaves it on the terminal in its last state.
class ProgressBar {
 public:
  /// A bar of length `length` with message `message` on standard error, drawn at once.
  ProgressBar(std::uint64_t length, std::string message);
  /// The same bar drawn on `output`.
  ProgressBar(std::uint64_t length, std::string message, BarOutput output);
  ProgressBar(ProgressBar&&) noexcept;
  ProgressBar& operator=(ProgressBar&&) noexcept;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  /// Moves the position on by `delta`; redraws when the redraw limit allows.
  void inc(std::uint64_t delta = 1);

  /// Prints `line` on its own terminal line above the bar, then draws the bar again.
  void println(std::string_view line);

  /// Finishes the bar and removes it from the terminal; later calls draw no bar.
  void finish_and_clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qlx
