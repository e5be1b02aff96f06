// Tests of PYTHONPATH assembly: the folders of the root, the configured entry, the filter and
// the platform's list separator.
#include "env/pythonpath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/temp_folder.h"
#include "test_support/working_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::TempFolder;
using qlx::testing::WorkingFolder;

TEST(AssemblePythonpath, TakesBackendOrTheRootEachWithItsSrc) {
  struct Case {
    const char* what;
    std::vector<std::string> folders, files;
    std::string expected;  // "R" stands for the root's text
  };
  const Case cases[] = {
      {"backend with src", {"backend/src", "src"}, {}, "R/backend:R/backend/src"},
      {"backend alone", {"backend", "src"}, {}, "R/backend"},
      {"src alone", {"src"}, {}, "R:R/src"},
      {"nothing", {}, {}, "R"},
      {"backend is a file", {"src"}, {"backend"}, "R:R/src"},
      {"src is a file", {}, {"src"}, "R"},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    for (const auto& f : c.folders) temp.make_dir(f);
    for (const auto& f : c.files) temp.write(f);
    std::string expected = c.expected;
    for (auto at = expected.find('R'); at != std::string::npos; at = expected.find('R', at)) {
      expected.replace(at, 1, temp.path().native());
      at += temp.path().native().size();
    }
    EXPECT_EQ(assemble_pythonpath(std::nullopt, temp.path()), expected) << c.what;
  }
}

TEST(AssemblePythonpath, PutsTheConfiguredEntryFirstAndFiltersBlanksAndRepeats) {
  TempFolder temp;
  const auto root = temp.make_dir("Proj");
  const std::string r = root.native();
  std::string upper = r;
  upper.replace(upper.size() - 4, 4, "PROJ");
  struct Case {
    std::optional<std::string> configured;
    std::string expected;
  };
  const Case cases[] = {
      {"a;b", "a;b:" + r},                  // one entry, whatever it holds
      {"a:b", "a:b:" + r},                  // even the separator itself
      {"  \t\n", r},                        // blank: dropped
      {"", r},                              // empty: dropped
      {r, r},                               // equal to the root: once, in front
      {" " + r + " ", " " + r + " :" + r},  // kept untrimmed, and not equal to the root
      {upper, upper + ":" + r},             // letter case counts
  };
  for (const auto& c : cases) EXPECT_EQ(assemble_pythonpath(c.configured, root), c.expected);
  temp.make_dir("Proj/src");
  EXPECT_EQ(assemble_pythonpath(r + "/src", root), r + "/src:" + r);
}

TEST(AssemblePythonpath, AnEmptyRootGivesRelativeEntriesOrNone) {
  TempFolder temp;
  const WorkingFolder inside(temp.path());
  EXPECT_EQ(assemble_pythonpath(std::nullopt, ""), std::nullopt);
  EXPECT_EQ(assemble_pythonpath(std::string(" "), ""), std::nullopt);
  EXPECT_EQ(assemble_pythonpath(std::string("lib"), ""), "lib");
  temp.make_dir("src");
  EXPECT_EQ(assemble_pythonpath(std::nullopt, ""), "src");
  temp.make_dir("backend");
  EXPECT_EQ(assemble_pythonpath(std::nullopt, ""), "backend");
}

TEST(AssemblePythonpath, ReplacesPartsOfTheRootWithoutAUnicodeForm) {
  TempFolder temp;
  const auto root = temp.make_dir("p\xFF");
  EXPECT_EQ(assemble_pythonpath(std::nullopt, root), temp.path().native() + "/p\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qlx
