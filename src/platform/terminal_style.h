// Terminal text styling for standard output (bold and the named foreground colours) and the
// colour decisions for standard output and for the progress bar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qlx {

/// The named foreground colours.
enum class Color { None, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

/// How a piece of text is styled.
struct TextStyle {
  Color color = Color::None;
  bool bold = false;
};

/// What the colour decisions look at: the variables CLICOLOR, CLICOLOR_FORCE, NO_COLOR and
/// TERM (absent when unset) and whether standard output is a terminal.
struct ColorEnvironment {
  std::optional<std::string> clicolor;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> term;
  bool stdout_is_terminal = false;
};

/// The environment of this process, read now.
ColorEnvironment current_color_environment();

/// Colour for text on standard output: on when CLICOLOR_FORCE is set and not "0"; else off
/// when NO_COLOR is set (to anything, empty included); else on when standard output is a
/// terminal and CLICOLOR is not "0".
bool text_colors_decision(const ColorEnvironment& env);

/// Colour for the progress bar: on when CLICOLOR_FORCE is set and not "0"; else on when
/// standard output is a terminal, TERM is not "dumb" and CLICOLOR is not "0". NO_COLOR plays
/// no part.
bool bar_colors_decision(const ColorEnvironment& env);

/// `text_colors_decision` for this process, decided at the first call.
bool stdout_colors_enabled();

/// `bar_colors_decision` for this process, decided at the first call.
bool bar_colors_enabled();

/// `text` wrapped in the escape sequences of `style` when `enabled` and the style asks for
/// anything, else unchanged.
std::string style_text(std::string_view text, TextStyle style, bool enabled);

/// `text` wrapped in the escape sequences of `style` when standard output takes colour,
/// else unchanged.
std::string styled(std::string_view text, TextStyle style);

/// True when standard output is a terminal.
bool stdout_is_terminal();

}  // namespace qlx
