// A terminal progress bar drawn on standard error, silent when standard error is no terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qlx {

/// A bar of "{bar:40.cyan/blue} {pos}/{len} {msg}". Redraws at most about 20 times a second
/// (bursts allowed); lines printed above it are drawn at once. Dropping an unfinished bar
/// leaves it on the terminal in its last state.
class ProgressBar {
 public:
  /// A bar of length `length` with message `message`, drawn at once.
  ProgressBar(std::uint64_t length, std::string message);
  ProgressBar(ProgressBar&&) noexcept;
  ProgressBar& operator=(ProgressBar&&) noexcept;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  /// Moves the position on by `delta`.
  void inc(std::uint64_t delta = 1);

  /// Prints `line` on its own terminal line above the bar, then draws the bar again.
  void println(const std::string& line);

  /// Finishes the bar and removes it from the terminal.
  void finish_and_clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qlx
