// The progress bar's drawing: its line, the redraw limit, lines above it, clearing, a dropped
// bar, narrow terminals, and silence when the output is no terminal.
#include "platform/progress_bar.h"

#include <cctype>

#include <gtest/gtest.h>

namespace qlx {
namespace {

using namespace std::chrono_literals;

// Each drawn line starts with a carriage return and the erase-line sequence, so it overwrites the
// previous bar in place.
const std::string kClear = "\r\x1b[2K";

std::string cells(const char* glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

// The uncoloured drawn line: done cells, cells to do, then the text after the bar.
std::string plain_line(int done, int to_do, const std::string& tail) {
  // The bar is 40 cells wide, and the count of done cells is 40 × position / length, rounded down.
  return kClear + cells("\xE2\x96\x88", done) + cells("\xE2\x96\x91", to_do) + tail;
}

// Visible characters of a drawn line, escape sequences and the carriage return left out.
std::size_t visible_width(const std::string& drawn) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto c = static_cast<unsigned char>(drawn[i]);
    if (c == 0x1b) {
      while (i < drawn.size() && !std::isalpha(static_cast<unsigned char>(drawn[i]))) ++i;
      continue;
    }
    if (c == '\r' || (c & 0xC0) == 0x80) continue;
    ++width;
  }
  return width;
}

// A terminal that records every write, with a clock that moves only when told.
class FakeTerminal {
 public:
  BarOutput output(bool colors = false, bool terminal = true) {
    BarOutput out;
    // The lambdas read the fields at each call, so a test can change the width or move the clock
    // between draws.
    out.write = [this](std::string_view bytes) { writes.emplace_back(bytes); };
    out.terminal = terminal;
    out.colors = colors;
    out.columns = [this] { return columns; };
    out.now = [this] { return now; };
    return out;
  }

  std::vector<std::string> writes;
  std::size_t columns = 120;
  std::chrono::steady_clock::time_point now{};
};

TEST(ProgressBar, DrawsTheTemplateAtOnce) {
  FakeTerminal term;
  ProgressBar bar(4, "running", term.output());
  ASSERT_EQ(term.writes.size(), 1u);
  EXPECT_EQ(term.writes[0], plain_line(0, 40, " 0/4 running"));
  bar.inc();
  // 1 of 4 gives 40 × 1 / 4 = 10 done cells.
  EXPECT_EQ(term.writes.back(), plain_line(10, 30, " 1/4 running"));
  bar.inc(3);
  EXPECT_EQ(term.writes.back(), plain_line(40, 0, " 4/4 running"));
  bar.inc();  // past the length: the bar stays full, the counter goes on
  EXPECT_EQ(term.writes.back(), plain_line(40, 0, " 5/4 running"));
  bar.finish_and_clear();
}

TEST(ProgressBar, ColoursDoneCellsCyanAndTheRestBlue) {
  FakeTerminal term;
  ProgressBar bar(3, "running", term.output(true));
  bar.inc();
  // 1 of 3 gives 40 / 3 = 13.33, drawn as 13 cyan cells and 27 blue ones.
  EXPECT_EQ(term.writes.back(), kClear + "\x1b[36m" + cells("\xE2\x96\x88", 13) + "\x1b[0m" +
                                    "\x1b[34m" + cells("\xE2\x96\x91", 27) + "\x1b[0m" +
                                    " 1/3 running");
  bar.finish_and_clear();
}

TEST(ProgressBar, EmptyLengthReadsZeroOfZero) {
  FakeTerminal term;
  ProgressBar bar(0, "running", term.output());
  // A length of zero draws a full bar that reads 0/0, which also avoids dividing by zero.
  EXPECT_EQ(term.writes.back(), plain_line(40, 0, " 0/0 running"));
  bar.finish_and_clear();
  EXPECT_EQ(term.writes.back(), kClear);
}

TEST(ProgressBar, RedrawsInBurstsOfTwentyThenOnePerFiftyMilliseconds) {
  FakeTerminal term;
  ProgressBar bar(1000, "running", term.output());
  term.writes.clear();
  for (int i = 0; i < 100; ++i) bar.inc();
  // The first twenty steps draw at once, and steps 21 to 100 use up no time, so none of them
  // draws.
  EXPECT_EQ(term.writes.size(), 20u);
  EXPECT_EQ(term.writes.back(), plain_line(0, 40, " 20/1000 running"));

  term.now += 49ms;
  bar.inc();
  EXPECT_EQ(term.writes.size(), 20u);
  // The 101st step at 49 ms is not drawn. At 50 ms the 102nd is, with 40 × 102 / 1000 = 4.08, so
  // four done cells.
  term.now += 1ms;
  bar.inc();
  ASSERT_EQ(term.writes.size(), 21u);
  EXPECT_EQ(term.writes.back(), plain_line(4, 36, " 102/1000 running"));

  // A long pause refills the burst, but never beyond twenty.
  term.now += 10s;
  // After ten seconds, twenty draws are allowed again. The count stays at 20 and does not grow
  // with the pause.
  term.writes.clear();
  for (int i = 0; i < 100; ++i) bar.inc();
  EXPECT_EQ(term.writes.size(), 20u);
  bar.finish_and_clear();
}

TEST(ProgressBar, PrintsLinesAboveTheBarOutsideTheLimit) {
  FakeTerminal term;
  ProgressBar bar(1000, "running", term.output());
  for (int i = 0; i < 50; ++i) bar.inc();  // spends the whole burst
  term.writes.clear();
  bar.println("FAIL test_a.py :: test_one (12ms) boom");
  bar.println("FAIL test_a.py :: test_two (3ms) bang");
  // Lines printed above the bar draw even with no draws left. Each write clears the bar, prints
  // the line and its newline, and redraws the bar at 50/1000, which is two cells.
  ASSERT_EQ(term.writes.size(), 2u);
  EXPECT_EQ(term.writes[0], kClear + "FAIL test_a.py :: test_one (12ms) boom\n" +
                                plain_line(2, 38, " 50/1000 running"));
  EXPECT_EQ(term.writes[1], kClear + "FAIL test_a.py :: test_two (3ms) bang\n" +
                                plain_line(2, 38, " 50/1000 running"));
  bar.finish_and_clear();
}

TEST(ProgressBar, FinishAndClearRemovesTheBarForGood) {
  FakeTerminal term;
  {
    ProgressBar bar(2, "running", term.output());
    bar.inc();
    bar.finish_and_clear();
    EXPECT_EQ(term.writes.back(), kClear);
    const auto drawn = term.writes.size();
    bar.inc();
    bar.finish_and_clear();
    // Once finished, neither a further step nor a second finish writes anything.
    EXPECT_EQ(term.writes.size(), drawn);
  }
  EXPECT_EQ(term.writes.back(), kClear);  // dropping a finished bar draws nothing
}

TEST(ProgressBar, DroppedUnfinishedBarStaysInItsLastState) {
  FakeTerminal term;
  {
    ProgressBar bar(1000, "running", term.output());
    for (int i = 0; i < 30; ++i) bar.inc();  // the last ten were not drawn
  }
  // Dropping an unfinished bar draws its true latest state, 30 steps (one cell) though only twenty
  // were drawn. It ends with a newline, so later output starts below it.
  EXPECT_EQ(term.writes.back(), plain_line(1, 39, " 30/1000 running") + "\n");
}

TEST(ProgressBar, MovedBarDrawsOnlyOnce) {
  FakeTerminal term;
  {
    ProgressBar first(2, "running", term.output());
    ProgressBar second(std::move(first));
    second.inc();
  }
  // One write for the constructor, one for the step, and one final draw when the bar is dropped.
  // The moved-from bar adds nothing.
  ASSERT_EQ(term.writes.size(), 3u);
  EXPECT_EQ(term.writes[2], plain_line(20, 20, " 1/2 running") + "\n");
}

TEST(ProgressBar, CutsTheLineToTheTerminalWidth) {
  struct Case {
    std::size_t columns;
    std::string line;
  };
  // The full line is 40 cells plus " 0/4 running", twelve characters, so 52 columns fit all of it.
  // Each column less cuts the text from the end. Below 40 columns the cells themselves are cut, so
  // 7 columns leave seven cells. Zero is taken as 80 columns, which fit the whole line.
  const Case cases[] = {
      {52, plain_line(0, 40, " 0/4 running")},
      {51, plain_line(0, 40, " 0/4 runnin")},
      {45, plain_line(0, 40, " 0/4 ")},
      {40, plain_line(0, 40, "")},
      {7, plain_line(0, 7, "")},
      {0, plain_line(0, 40, " 0/4 running")},  // unknown width: 80 columns
  };
  for (const auto& c : cases) {
    FakeTerminal plain, coloured;
    plain.columns = coloured.columns = c.columns;
    ProgressBar plain_bar(4, "running", plain.output());
    ProgressBar coloured_bar(4, "running", coloured.output(true));
    EXPECT_EQ(plain.writes.back(), c.line) << c.columns;
    // Colour sequences do not count toward the width, so the coloured line is cut to the same
    // visible width.
    EXPECT_EQ(visible_width(coloured.writes.back()), visible_width(c.line)) << c.columns;
    plain_bar.finish_and_clear();
    coloured_bar.finish_and_clear();
  }
}

TEST(ProgressBar, CutsPartlyDoneBarsAcrossBothKindsOfCell) {
  FakeTerminal term;
  term.columns = 25;
  ProgressBar bar(2, "running", term.output());
  bar.inc();
  // 1 of 2 fills 20 cells. 25 columns keep those and five to-do cells, and the text is dropped.
  EXPECT_EQ(term.writes.back(), plain_line(20, 5, ""));
  bar.finish_and_clear();
}

TEST(ProgressBar, DrawsNothingWhenNotATerminal) {
  FakeTerminal term;
  {
    ProgressBar bar(3, "running", term.output(true, false));
    bar.inc();
    bar.println("FAIL test_a.py :: test_one (1ms) boom");
  }
  {
    ProgressBar bar(3, "running", term.output(true, false));
    bar.inc(3);
    bar.finish_and_clear();
  }
  // When the output is no terminal, drawing, printed lines, finishing and dropping all write
  // nothing.
  EXPECT_TRUE(term.writes.empty());
}

TEST(ProgressBar, StandardErrorRedirectedShowsNothing) {
  testing::internal::CaptureStderr();
  {
    // The bar without a BarOutput writes to standard error. While gtest captures that stream it is
    // no terminal, so the captured text stays empty.
    ProgressBar bar(2, "running");
    bar.inc();
    bar.println("FAIL test_a.py :: test_one (1ms) boom");
  }
  {
    ProgressBar bar(2, "running");
    bar.finish_and_clear();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qlx
