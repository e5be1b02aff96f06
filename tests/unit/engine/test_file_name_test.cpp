// Tests of the test-file name rule.
#include "engine/test_file_name.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// A name counts only when it ends in ".py", compared case-sensitively, and either starts with
// "test_" or has a stem ending in "_test". So "test_.py" and "_test.py" count, while "test.py",
// "conftest.py" and "Test_a.py" do not. Non-ASCII bytes in the middle are allowed.
TEST(IsTestFileName, FollowsThePrefixAndSuffixRule) {
  struct Case {
    const char* name;
    bool counts;
  };
  const Case cases[] = {
      {"test_a.py", true},    {"test_.py", true},       {"a_test.py", true},
      {"_test.py", true},     {"test_x_test.py", true}, {"Test_a.py", false},
      {"test_a.PY", false},   {"test.py", false},       {"tests.py", false},
      {"test_a.pyc", false},  {"a_Test.py", false},     {"test_", false},
      {"test_a", false},      {"a_test.pyx", false},    {"", false},
      {"x.py", false},        {"atest.py", false},      {"test_dir/x", false},
      {"conftest.py", false}, {"test_a.py.txt", false}, {"test_\xEF\xBF\xBD.py", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_test_file_name(c.name), c.counts) << c.name;
}

}  // namespace
}  // namespace qlx
