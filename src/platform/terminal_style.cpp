// The colour decisions and the escape sequences of bold and the named colours.
#include "platform/terminal_style.h"

#include <cstdlib>

namespace qlx {
namespace {

// Gives nothing only for an unset variable, so a variable set to the empty string still counts as
// set: NO_COLOR="" turns text colour off.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// CLICOLOR_FORCE forces colour whenever it is set to anything but exactly "0", so an empty value
// or "false" forces it too.
bool forced(const ColorEnvironment& env) {
  return env.clicolor_force && *env.clicolor_force != "0";
}

// An unset CLICOLOR allows colour; only the exact value "0" refuses it.
bool clicolor_allows(const ColorEnvironment& env) {
  return !env.clicolor || *env.clicolor != "0";
}

// The SGR parameter of a foreground colour, 30 to 37.
int color_code(Color color) {
  // Color::None gives 0, but style_text checks for None before it asks, so 0 never reaches an
  // escape sequence.
  switch (color) {
    case Color::Black:
      return 30;
    case Color::Red:
      return 31;
    case Color::Green:
      return 32;
    case Color::Yellow:
      return 33;
    case Color::Blue:
      return 34;
    case Color::Magenta:
      return 35;
    case Color::Cyan:
      return 36;
    case Color::White:
      return 37;
    case Color::None:
      break;
  }
  return 0;
}

}  // namespace

ColorEnvironment current_color_environment() {
  ColorEnvironment env;
  env.clicolor = environment_value("CLICOLOR");
  env.clicolor_force = environment_value("CLICOLOR_FORCE");
  env.no_color = environment_value("NO_COLOR");
  env.term = environment_value("TERM");
  env.stdout_is_terminal = stdout_is_terminal();
  return env;
}

bool text_colors_decision(const ColorEnvironment& env) {
  if (forced(env)) return true;
  if (env.no_color) return false;
  return env.stdout_is_terminal && clicolor_allows(env);
}

bool bar_colors_decision(const ColorEnvironment& env) {
  if (forced(env)) return true;
  const bool dumb = env.term && *env.term == "dumb";
  return env.stdout_is_terminal && !dumb && clicolor_allows(env);
}

bool stdout_colors_enabled() {
  // Decided once per process at the first call, so later changes to the environment or to where
  // standard output goes are not seen.
  static const bool enabled = text_colors_decision(current_color_environment());
  return enabled;
}

bool bar_colors_enabled() {
  static const bool enabled = bar_colors_decision(current_color_environment());
  return enabled;
}

std::string style_text(std::string_view text, TextStyle style, bool enabled) {
  // A style that asks for nothing returns the text as is, with no reset sequence behind it.
  if (!enabled || (style.color == Color::None && !style.bold)) return std::string(text);
  std::string out = "\x1b[";
  if (style.bold) out += "1";
  if (style.color != Color::None) {
    // Example: bold red gives ESC[1;31m, then the text, then ESC[0m; red alone gives ESC[31m and
    // bold alone gives ESC[1m.
    if (style.bold) out += ";";
    out += std::to_string(color_code(style.color));
  }
  out += "m";
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string styled(std::string_view text, TextStyle style) {
  return style_text(text, style, stdout_colors_enabled());
}

}  // namespace qlx
