// The bound on key nesting: which dots count, and where the limit lies.
#include "config/toml_key_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

std::string dots(std::size_t n) {
  return std::string(n, '.');
}

TEST(TomlKeyDepth, CountsDotsOutsideStringsAndComments) {
  const std::string many = dots(kTomlDotLimit + 1);
  struct Case {
    const char* name;
    std::string text;
    bool bounded;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"a plain document", "[tool.qlx]\nexecution.max_workers = 2\nx = 1.5\n", true},
      {"exactly the limit", "a" + dots(kTomlDotLimit) + "b = 1\n", true},
      {"one past the limit", "a" + many + "b = 1\n", false},
      {"past the limit over many lines", std::string(kTomlDotLimit + 1, '\n') + many, false},
      {"in a comment", "# " + many + "\nx = 1\n", true},
      {"in a basic string", "x = \"" + many + "\"\n", true},
      {"in a basic string with an escaped quote", "x = \"\\\"" + many + "\"\n", true},
      {"in a literal string", "x = '" + many + "'\n", true},
      {"in a quoted key", "\"" + many + "\" = 1\n", true},
      {"in a multi-line basic string", "x = \"\"\"\n" + many + "\n\"\"\"\n", true},
      {"in a multi-line literal string", "x = '''\n" + many + "\n'''\n", true},
      {"after a string that ends its line unclosed", "x = \"open\n" + many, false},
      {"after a comment line", "# note\n" + many, false},
      {"after a multi-line string closed by five quotes", "x = \"\"\"a\"\"\"\"\", " + many, false},
      {"after an escaped quote in a multi-line string", "x = \"\"\"\\\"\"\"\" " + many, false},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_key_depth_is_bounded(c.text), c.bounded) << c.name;
}

}  // namespace
}  // namespace qlx
