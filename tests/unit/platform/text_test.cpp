/*
 * Checks the text helpers against fixed input and output pairs: lossy UTF-8 repair and the
 * validity test, trimming of Unicode white space, splitting into lines and joining a folder with a
 * name.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // a cut three-byte sequence is one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x91\x80", "\xF0\x9F\x91\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // Validity is checked through repair: an input counts as valid exactly when repairing it
    // leaves it unchanged, so the plain, accented and four-byte cases must be valid and the others
    // invalid.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(trim("  a b \r\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim("\t\n "), "");
  // Trim drops only white space, so a leading byte-order mark stays in the result.
  EXPECT_EQ(trim("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark is no white space
  EXPECT_TRUE(is_blank(" \x0B\x0C"));
}

TEST(SplitLines, FollowsTheLineRules) {
  using V = std::vector<std::string>;
  // Empty input gives no lines at all, while "\n" alone gives one empty line: a final newline ends
  // the last line instead of starting a new one.
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a"), V{"a"});
  EXPECT_EQ(split_lines("a\n"), V{"a"});
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("\n"), V{""});
  // A lone carriage return is no line break; only "\n" or "\r\n" splits.
  EXPECT_EQ(split_lines("a\rb\n"), V{"a\rb"});
}

TEST(JoinPath, InsertsOneSeparator) {
  EXPECT_EQ(join_path("/r", "t.py"), "/r/t.py");
  EXPECT_EQ(join_path("/r/", "t.py"), "/r/t.py");
  EXPECT_EQ(join_path("", "t.py"), "t.py");
  // A name that is already absolute replaces the folder entirely, and an empty name keeps the
  // trailing separator on the folder.
  EXPECT_EQ(join_path("/r", "/abs/t.py"), "/abs/t.py");
  EXPECT_EQ(join_path("/r", ""), "/r/");
}

}  // namespace
}  // namespace qlx
