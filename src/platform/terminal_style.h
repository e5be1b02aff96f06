// Terminal text styling for standard output: bold and the named foreground colours.
#pragma once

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

/// True when text printed on standard output gets colour: CLICOLOR_FORCE set and not "0";
/// else not when NO_COLOR is set; else when standard output is a terminal and CLICOLOR is not
/// "0". Decided once per process.
bool stdout_colors_enabled();

/// `text` wrapped in the escape sequences of `style` when standard output takes colour,
/// else unchanged.
std::string styled(std::string_view text, TextStyle style);

}  // namespace qlx
