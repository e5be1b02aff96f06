// The bound on key nesting: which dots count, how they add up along one path, and where the
// limits lie.
#include "config/toml_key_depth.h"

#include <gtest/gtest.h>

#include <string>

#include <toml++/toml.h>

namespace qlx {
namespace {

// dots(n) is a run of n dot characters. Wrapped as "a" + dots(n) + "b", it gives a key with n
// dots.
std::string dots(std::size_t n) {
  return std::string(n, '.');
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// most has kTomlKeyDepthLimit dots, and many has one more. half has kTomlKeyDepthLimit / 2 + 1
// dots, so two halves on one path always pass the limit. For example, with a limit of 10, half has
// 6 dots and two halves have 12.
TEST(TomlKeyDepth, CountsTheDotsOfKeysAlongOnePath) {
  const std::string most = "a" + dots(kTomlKeyDepthLimit) + "b";
  const std::string many = "a" + dots(kTomlKeyDepthLimit + 1) + "b";
  const std::string half = "a" + dots(kTomlKeyDepthLimit / 2 + 1) + "b";
  struct Case {
    const char* name;
    std::string text;
    bool bounded;
  };
  // Only dots that join key parts count: dots in comments, strings, quoted keys and float values
  // do not. A header's dots add to those of the keys below it until the next header replaces it. A
  // key's dots add to those inside the inline table it holds, while sibling keys do not add. The
  // final cases check that counting starts again once a string or comment has ended.
  const Case cases[] = {
      {"empty", "", true},
      {"a plain document", "[tool.qlx]\nexecution.max_workers = 2\nx = 1.5\n", true},
      {"a key at the limit", most + " = 1\n", true},
      {"a key past the limit", many + " = 1\n", false},
      {"a header at the limit", "[" + most + "]\n", true},
      {"a header past the limit", "[" + many + "]\n", false},
      {"an array-of-tables header past the limit", "[[" + many + "]]\n", false},
      {"many keys at the limit, one a line", repeated(most + " = 1\n", 50), true},
      {"a header and a key below it together past the limit", "[" + half + "]\n" + half + " = 1\n",
       false},
      {"a header replaces the one before it", "[" + half + "]\n[" + half + "]\nx = 1\n", true},
      {"a key and the keys of its inline table", "x." + half + " = {" + half + " = 1}\n", false},
      {"sibling keys of one inline table", "x = {" + half + " = 1, " + half + " = 2}\n", true},
      {"sibling inline tables of a multi-line array",
       "x = [\n  {" + half + " = 1},\n  {" + half + " = 2},\n]\n", true},
      {"inline tables nested across the lines of arrays",
       "x = [\n  {" + half + " = [\n    {" + half + " = 1}]}]\n", false},
      {"floats in values", "x = [" + repeated("1.5, ", kTomlKeyDepthLimit + 1) + "]\n", true},
      {"floats, one a line", repeated("x = 1.5\n", kTomlKeyDepthLimit + 1), true},
      {"in a comment", "# " + many + "\nx = 1\n", true},
      {"in a basic string", "x = \"" + many + "\"\n", true},
      {"in a basic string with an escaped quote", "x = \"\\\"" + many + "\"\n", true},
      {"in a literal string", "x = '" + many + "'\n", true},
      {"in a quoted key", "\"" + many + "\" = 1\n", true},
      {"in a multi-line basic string", "x = \"\"\"\n" + many + " = 1\n\"\"\"\n", true},
      {"in a multi-line literal string", "x = '''\n" + many + " = 1\n'''\n", true},
      {"after a string that ends its line unclosed", "x = \"open\n" + many, false},
      {"after a comment line", "# note\n" + many, false},
      {"after a multi-line string closed by five quotes", "x = \"\"\"a\"\"\"\"\"\n" + many, false},
      {"after an escaped quote in a multi-line string", "x = \"\"\"\\\"\"\"\"\n" + many, false},
  };
  // Each case returns only a yes or no; no position or count is checked.
  for (const auto& c : cases) EXPECT_EQ(toml_key_depth_is_bounded(c.text), c.bounded) << c.name;
}

// The value-nesting limit matches the TOML reader's own: the check accepts the deepest array
// nesting that toml::parse accepts and refuses the first depth that toml::parse refuses.
TEST(TomlKeyDepth, RefusesOnlyNestingOfValuesThatTheReaderRefusesToo) {
  // arrays(3) gives "x = [[[]]]\n", that is, three arrays nested inside one another.
  const auto arrays = [](std::size_t depth) {
    return "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
  };
  const auto deepest = arrays(kTomlValueNestingLimit);
  EXPECT_TRUE(toml_key_depth_is_bounded(deepest));
  EXPECT_NO_THROW((void)toml::parse(deepest));
  const auto deeper = arrays(kTomlValueNestingLimit + 1);
  EXPECT_FALSE(toml_key_depth_is_bounded(deeper));
  EXPECT_THROW((void)toml::parse(deeper), toml::parse_error);
  // A million unclosed braces must be refused without the check itself running out of stack or
  // time.
  EXPECT_FALSE(toml_key_depth_is_bounded("x = " + std::string(1000000, '{')));
}

}  // namespace
}  // namespace qlx
