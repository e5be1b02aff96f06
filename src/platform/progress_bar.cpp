// Drawing of the progress bar: the line of the template, its cut to the terminal width, the
// redraw limit, and clearing.
#include "platform/progress_bar.h"

#include <algorithm>
#include <utility>

namespace qlx {
namespace {

constexpr std::uint64_t kBarCells = 40;
constexpr std::size_t kFallbackColumns = 80;
constexpr double kBurstRedraws = 20;
constexpr std::chrono::nanoseconds kRedrawInterval = std::chrono::milliseconds(50);

constexpr std::string_view kDoneCell = "\xE2\x96\x88";  // U+2588 full block
constexpr std::string_view kToDoCell = "\xE2\x96\x91";  // U+2591 light shade
constexpr std::string_view kClearLine = "\r\x1b[2K";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kReset = "\x1b[0m";

void append_cells(std::string& out, std::string_view cell, std::uint64_t count,
                  std::string_view color, bool colors) {
  if (count == 0) return;
  if (colors) out += color;
  for (std::uint64_t i = 0; i < count; ++i) out += cell;
  if (colors) out += kReset;
}

// The longest beginning of `text` that holds at most `columns` characters, one column each.
std::string_view cut_to_columns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  for (std::size_t shown = 0; end < text.size() && shown < columns; ++shown) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

struct ProgressBar::State {
  BarOutput output;
  std::uint64_t length = 0;
  std::uint64_t position = 0;
  std::string message;
  bool finished = false;
  double redraw_tokens = kBurstRedraws;
  std::chrono::steady_clock::time_point refilled_at;

  State(std::uint64_t len, std::string msg, BarOutput out)
      : output(std::move(out)), length(len), message(std::move(msg)) {
    if (!output.now) output.now = [] { return std::chrono::steady_clock::now(); };
    if (!output.terminal) return;
    refilled_at = output.now();
    output.write(line());
  }

  // Dropping an unfinished bar leaves its last state on the terminal, on a line of its own.
  ~State() {
    if (!output.terminal || finished) return;
    output.write(line() + "\n");
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // "\r", erase the line, then the bar's line cut to the terminal width.
  std::string line() const {
    const std::size_t reported = output.columns ? output.columns() : 0;
    std::size_t room = reported == 0 ? kFallbackColumns : reported;
    const std::uint64_t done = position >= length ? kBarCells : position * kBarCells / length;
    const std::uint64_t done_shown = std::min<std::uint64_t>(done, room);
    room -= done_shown;
    const std::uint64_t to_do_shown = std::min<std::uint64_t>(kBarCells - done, room);
    room -= to_do_shown;
    const std::string tail =
        " " + std::to_string(position) + "/" + std::to_string(length) + " " + message;

    std::string out(kClearLine);
    append_cells(out, kDoneCell, done_shown, kCyan, output.colors);
    append_cells(out, kToDoCell, to_do_shown, kBlue, output.colors);
    out += cut_to_columns(tail, room);
    return out;
  }

  // Takes one redraw from the budget, which refills at one per interval up to the burst size.
  bool take_redraw() {
    const auto now = output.now();
    const auto elapsed = std::chrono::duration<double>(now - refilled_at) /
                         std::chrono::duration<double>(kRedrawInterval);
    refilled_at = now;
    redraw_tokens = std::min(kBurstRedraws, redraw_tokens + std::max(0.0, elapsed));
    if (redraw_tokens < 1) return false;
    redraw_tokens -= 1;
    return true;
  }
};

ProgressBar::ProgressBar(std::uint64_t length, std::string message)
    : ProgressBar(length, std::move(message), stderr_bar_output()) {}

ProgressBar::ProgressBar(std::uint64_t length, std::string message, BarOutput output)
    : state_(std::make_unique<State>(length, std::move(message), std::move(output))) {}

ProgressBar::ProgressBar(ProgressBar&&) noexcept = default;
ProgressBar& ProgressBar::operator=(ProgressBar&&) noexcept = default;
ProgressBar::~ProgressBar() = default;

void ProgressBar::inc(std::uint64_t delta) {
  if (!state_) return;
  State& s = *state_;
  s.position += delta;
  if (!s.output.terminal || s.finished) return;
  if (s.take_redraw()) s.output.write(s.line());
}

void ProgressBar::println(std::string_view line) {
  if (!state_ || !state_->output.terminal) return;
  State& s = *state_;
  std::string out(kClearLine);
  out += line;
  out += "\n";
  if (!s.finished) out += s.line();
  s.output.write(out);
}

void ProgressBar::finish_and_clear() {
  if (!state_ || state_->finished) return;
  State& s = *state_;
  s.finished = true;
  if (s.output.terminal) s.output.write(kClearLine);
}

}  // namespace qlx
