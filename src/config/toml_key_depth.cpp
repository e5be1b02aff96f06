// Counting the dots of keys along one path, with a small TOML lexer that knows where strings
// and comments begin and end, which brackets are open, and whether a key or a value is read.
#include "config/toml_key_depth.h"

#include <algorithm>
#include <vector>

namespace qlx {
namespace {

enum class Inside { Code, Comment, BasicString, LiteralString, MultiLineBasic, MultiLineLiteral };

// An array or inline table that is open, and the dots of the path where it opened.
struct Open {
  char bracket;
  std::size_t dots;
};

// How many of `quote` begin `text`.
std::size_t run_of(std::string_view text, char quote) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == quote) ++n;
  return n;
}

// The path of the statement being read: what it adds to the table header, and where.
class KeyPath {
 public:
  // Takes one character outside strings and comments; false once the path is too deep.
  bool take(char c) {
    switch (c) {
      case '.':
        return !in_key_ || ++dots_ <= kTomlKeyDepthLimit;
      case '=':
        in_key_ = false;
        return true;
      case '[':
        if (in_key_ && open_.empty()) {
          // A table header (or an array-of-tables header) names its path from the root.
          in_header_ = true;
          dots_ = 0;
          return true;
        }
        return open('[', false);
      case '{':
        return open('{', true);
      case ',':
        if (!open_.empty()) {
          dots_ = open_.back().dots;
          in_key_ = open_.back().bracket == '{';
        }
        return true;
      case ']':
      case '}':
        if (!open_.empty()) {
          dots_ = open_.back().dots;
          open_.pop_back();
        }
        in_key_ = false;
        return true;
      default:
        return true;
    }
  }

  // A line ends outside strings: outside brackets it also ends the statement.
  void end_line() {
    if (!open_.empty()) return;
    if (in_header_) header_dots_ = dots_;
    dots_ = header_dots_;
    in_header_ = false;
    in_key_ = true;
  }

 private:
  bool open(char bracket, bool holds_keys) {
    if (open_.size() >= kTomlValueNestingLimit) return false;
    open_.push_back({bracket, dots_});
    in_key_ = holds_keys;
    return true;
  }

  std::vector<Open> open_;
  std::size_t header_dots_ = 0;
  std::size_t dots_ = 0;
  bool in_key_ = true;
  bool in_header_ = false;
};

}  // namespace

bool toml_key_depth_is_bounded(std::string_view text) {
  Inside inside = Inside::Code;
  KeyPath path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (c == '\n' && inside != Inside::MultiLineBasic && inside != Inside::MultiLineLiteral) {
      // A single-line string cannot go on past its line; the reader rejects that anyway.
      inside = Inside::Code;
      path.end_line();
      continue;
    }
    switch (inside) {
      case Inside::Code:
        if (c == '#') inside = Inside::Comment;
        if (c == '"' || c == '\'') {
          const bool multi_line = run_of(rest, c) >= 3;
          if (multi_line) i += 2;
          if (c == '"') inside = multi_line ? Inside::MultiLineBasic : Inside::BasicString;
          if (c == '\'') inside = multi_line ? Inside::MultiLineLiteral : Inside::LiteralString;
        }
        if (!path.take(c)) return false;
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
