// Counting the dots outside strings and comments, with a small TOML lexer that knows only
// where strings and comments begin and end.
#include "config/toml_key_depth.h"

#include <algorithm>

namespace qlx {
namespace {

enum class Inside { Code, Comment, BasicString, LiteralString, MultiLineBasic, MultiLineLiteral };

// How many of `quote` begin `text`.
std::size_t run_of(std::string_view text, char quote) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == quote) ++n;
  return n;
}

}  // namespace

bool toml_key_depth_is_bounded(std::string_view text) {
  Inside inside = Inside::Code;
  std::size_t dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (c == '\n' && inside != Inside::MultiLineBasic && inside != Inside::MultiLineLiteral) {
      // A single-line string cannot go on past its line; the reader rejects that anyway.
      inside = Inside::Code;
      continue;
    }
    switch (inside) {
      case Inside::Code:
        if (c == '.' && ++dots > kTomlDotLimit) return false;
        if (c == '#') inside = Inside::Comment;
        if (c == '"' || c == '\'') {
          const bool multi_line = run_of(rest, c) >= 3;
          if (multi_line) i += 2;
          if (c == '"') inside = multi_line ? Inside::MultiLineBasic : Inside::BasicString;
          if (c == '\'') inside = multi_line ? Inside::MultiLineLiteral : Inside::LiteralString;
        }
        break;
      case Inside::Comment:
        break;
      case Inside::BasicString:
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inside = Inside::Code;
        }
        break;
      case Inside::LiteralString:
        if (c == '\'') inside = Inside::Code;
        break;
      case Inside::MultiLineBasic:
      case Inside::MultiLineLiteral: {
        const char quote = inside == Inside::MultiLineBasic ? '"' : '\'';
        if (quote == '"' && c == '\\') {
          ++i;
        } else if (const std::size_t run = run_of(rest, quote); run >= 3) {
          // Up to two quotes of the content may stand right before the closing three.
          i += std::min<std::size_t>(run, 5) - 1;
          inside = Inside::Code;
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace qlx
