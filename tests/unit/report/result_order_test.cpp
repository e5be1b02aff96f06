// The result ordering: by path components, then by name, stable for equal keys.
#include "report/result_order.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// duration_ms serves as a tag, so entries with equal path and name can be told apart after
// sorting.
ResultEntry entry(const char* path, const char* name, std::uint64_t tag = 0) {
  ResultEntry e;
  e.path = path;
  e.result.name = name;
  e.result.duration_ms = tag;
  return e;
}

std::vector<std::string> order_of(const std::vector<ResultEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    out.push_back(e.path.native() + " " + e.result.name + " " +
                  std::to_string(e.result.duration_ms));
  }
  return out;
}

// "a" sorts before "a-b" because components are compared, and "A" before "a" by bytes. "Test_c"
// comes before the lowercase names, and "test_a" before "test_a2" as a prefix.
TEST(SortResults, ByPathComponentsThenNameBytes) {
  std::vector<ResultEntry> entries = {
      entry("/p/tests/a-b/test_y.py", "test_1"), entry("/p/tests/a/test_x.py", "test_b"),
      entry("/p/tests/a/test_x.py", "Test_c"),   entry("/p/tests/a/test_x.py", "test_a"),
      entry("/p/tests/A/test_x.py", "test_z"),   entry("/p/tests/a/test_x.py", "test_a2"),
  };
  sort_results(entries);
  EXPECT_EQ(order_of(entries), (std::vector<std::string>{
                                   "/p/tests/A/test_x.py test_z 0",
                                   "/p/tests/a/test_x.py Test_c 0",
                                   "/p/tests/a/test_x.py test_a 0",
                                   "/p/tests/a/test_x.py test_a2 0",
                                   "/p/tests/a/test_x.py test_b 0",
                                   "/p/tests/a-b/test_y.py test_1 0",
                               }));
}

TEST(SortResults, EqualKeysKeepArrivalOrder) {
  std::vector<ResultEntry> entries;
  for (std::uint64_t i = 0; i < 40; ++i) {
    // Even tags go to "/p//a.py", whose doubled separator still sorts before b.py. A stable sort
    // keeps each file's tags ascending: entries 0 to 19 hold 0, 2, …, 38.
    entries.push_back(entry(i % 2 ? "/p/b.py" : "/p//a.py", "t", i));
  }
  sort_results(entries);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(entries[i].result.duration_ms, 2 * i);
    EXPECT_EQ(entries[20 + i].result.duration_ms, 2 * i + 1);
  }
}

}  // namespace
}  // namespace qlx
