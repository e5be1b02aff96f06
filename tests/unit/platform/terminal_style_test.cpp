// The colour decisions for standard output and for the bar, and the styling sequences.
#include "platform/terminal_style.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(ColorDecision, FollowsTheEnvironment) {
  using V = std::optional<std::string>;
  struct Case {
    const char* what;
    V clicolor, force, no_color, term;
    bool tty;
    bool text, bar;
  };
  const V unset;
  // Read off the table: a force value other than "0", even empty, turns both on over a pipe,
  // NO_COLOR and a dumb terminal; NO_COLOR, even empty, turns off only the text; CLICOLOR 0 turns
  // off both; a dumb terminal turns off only the bar; a pipe without force turns off both.
  const Case cases[] = {
      {"plain terminal", unset, unset, unset, V("xterm"), true, true, true},
      {"pipe", unset, unset, unset, V("xterm"), false, false, false},
      {"force on a pipe", unset, V("1"), unset, unset, false, true, true},
      {"force set empty", unset, V(""), unset, unset, false, true, true},
      {"force 0 is no force", unset, V("0"), unset, unset, false, false, false},
      {"force beats NO_COLOR", unset, V("1"), V("1"), unset, false, true, true},
      {"NO_COLOR on a terminal", unset, unset, V("1"), V("xterm"), true, false, true},
      {"NO_COLOR empty still set", unset, unset, V(""), V("xterm"), true, false, true},
      {"CLICOLOR 0", V("0"), unset, unset, V("xterm"), true, false, false},
      {"CLICOLOR 1", V("1"), unset, unset, V("xterm"), true, true, true},
      {"CLICOLOR 1 on a pipe", V("1"), unset, unset, V("xterm"), false, false, false},
      {"dumb terminal", unset, unset, unset, V("dumb"), true, true, false},
      {"dumb terminal forced", unset, V("1"), unset, V("dumb"), true, true, true},
      {"force 0 with CLICOLOR 0", V("0"), V("0"), unset, V("xterm"), true, false, false},
  };
  for (const auto& c : cases) {
    // The decisions are fed only this struct, so each case sets every input itself and nothing
    // comes from the real environment.
    ColorEnvironment env;
    env.clicolor = c.clicolor;
    env.clicolor_force = c.force;
    env.no_color = c.no_color;
    env.term = c.term;
    env.stdout_is_terminal = c.tty;
    EXPECT_EQ(text_colors_decision(env), c.text) << c.what;
    EXPECT_EQ(bar_colors_decision(env), c.bar) << c.what;
  }
}

TEST(StyleText, WrapsOnlyWhenEnabledAndAsked) {
  struct Case {
    TextStyle style;
    bool enabled;
    std::string out;
  };
  // Expected sequences: the flag adds the bold code 1, the colour adds its own code (36 cyan, 33
  // yellow), both are joined by ";" and the text ends with the reset \x1b[0m; no colour and no
  // bold, or styling turned off, leaves the word bare.
  const Case cases[] = {
      {{Color::Cyan, true}, true, "\x1b[1;36mword\x1b[0m"},
      {{Color::Yellow, false}, true, "\x1b[33mword\x1b[0m"},
      {{Color::None, true}, true, "\x1b[1mword\x1b[0m"},
      {{Color::None, false}, true, "word"},
      {{Color::Red, true}, false, "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(style_text("word", c.style, c.enabled), c.out);
}

}  // namespace
}  // namespace qlx
