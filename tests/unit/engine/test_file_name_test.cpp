// The test-file name rule.
#include "engine/test_file_name.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(IsTestFileName, FollowsThePrefixAndSuffixRule) {
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {"test_a.py", true},      {"a_test.py", true},      {"test_.py", true},
      {"_test.py", true},       {"test_x_test.py", true}, {"test_\xEF\xBF\xBD.py", true},
      {"Test_a.py", false},     {"test_a.PY", false},     {"test.py", false},
      {"tests.py", false},      {"conftest.py", false},   {"test_a.pyc", false},
      {"test_", false},         {"a_Test.py", false},     {"", false},
      {"test_a.py.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_test_file_name(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace qlx
