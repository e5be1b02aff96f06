// Component-wise path ordering, file names for result lines, and the document form of paths.
#include "report/path_components.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(ComparePaths, ComparesComponentsNotTexts) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  using O = std::strong_ordering;
  const Case cases[] = {
      {"tests/a/test_x.py", "tests/a-b/test_y.py", O::less},  // "-" sorts below "/" as text
      {"tests/A.py", "tests/a.py", O::less},                  // bytes: capitals first
      {"tests", "tests/a.py", O::less},                       // a beginning sorts first
      {"tests/ab.py", "tests/a.py", O::greater},
      {"tests//a.py", "tests/a.py", O::equal},   // empty components are ignored
      {"tests/./a.py", "tests/a.py", O::equal},  // so are "." components after the first
      {"tests/a.py/", "tests/a.py", O::equal},
      {"/x", "./x", O::less},    // root before "."
      {"./x", "../x", O::less},  // "." before ".."
      {"../x", "a/x", O::less},  // ".." before a name
      {"/", "/a", O::less},
      {"/r/\xC3\xA9.py", "/r/z.py", O::greater},  // names compare by bytes
      {"", "a", O::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_paths(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_paths(c.b, c.a), 0 <=> (c.order <=> 0)) << c.b << " vs " << c.a;
  }
}

TEST(FileNameOrUnknown, TakesTheLastName) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/root/tests/test_a.py", "test_a.py"},
      {"test_a.py", "test_a.py"},
      {"/root/tests/", "tests"},
      {"/root/tests/..", "unknown"},
      {"/", "unknown"},
      {"", "unknown"},
      {".", "unknown"},
      {"/root/t\xFF.py", "unknown"},
      {"/root/caf\xC3\xA9.py", "caf\xC3\xA9.py"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_or_unknown(c.path), c.name) << c.path;
}

TEST(DocumentPath, RelativeToTheRootWithSlashes) {
  struct Case {
    const char* path;
    const char* root;
    const char* text;
  };
  const Case cases[] = {
      {"/proj/tests/unit/test_a.py", "/proj", "tests/unit/test_a.py"},
      {"/proj/.qelox_report.json", "/proj", ".qelox_report.json"},
      {"/proj/tests/test_a.py", "/proj/", "tests/test_a.py"},
      {"/proj//./tests/test_a.py", "/proj", "tests/test_a.py"},  // leading "." and separators
      {"/proj/tests/.", "/proj", "tests"},                       // a trailing "." is dropped
      {"/proj/tests/../x.py", "/proj", "tests/../x.py"},         // ".." stays
      {"/proj", "/proj", ""},
      {"/project/test_a.py", "/proj", "/project/test_a.py"},  // a longer name is no match
      {"/other/test_a.py", "/proj", "/other/test_a.py"},
      {"tests/test_a.py", "/proj", "tests/test_a.py"},
      {"/proj/t\xFF.py", "/proj", "t\xEF\xBF\xBD.py"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_path(c.path, c.root), c.text) << c.path;
  EXPECT_EQ(document_path_text("/home/me/proj"), "/home/me/proj");
  EXPECT_EQ(document_path_text("/home/m\xFF"), "/home/m\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qlx
