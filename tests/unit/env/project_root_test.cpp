// Tests of the start folder, the parent rule and the root walk on trees made in a temporary
// folder, with absolute and relative starts.
#include "env/project_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/temp_folder.h"
#include "test_support/working_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::TempFolder;
using qlx::testing::WorkingFolder;

// True when some folder above `path` holds a marker, which would end a walk from it early.
bool marker_above(const fs::path& path) {
  // Loosely mirrors the marker rule: a backend folder, or a pytest.ini or pyproject.toml of any
  // kind, in any parent up to the filesystem root.
  for (auto p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p / "backend", ec) || fs::exists(p / "pytest.ini", ec) ||
        fs::exists(p / "pyproject.toml", ec)) {
      return true;
    }
    // The parent of / is / itself, so without this break the loop would never end.
    if (p == p.root_path()) break;
  }
  return false;
}

TEST(ParentFolder, DropsTheLastComponent) {
  struct Case {
    fs::path in;
    std::optional<fs::path> parent;
  };
  // A path with no parent, / or the empty path, gives nullopt. A single relative component gives
  // the empty path, and a trailing slash is ignored, so a/b/ gives a.
  const Case cases[] = {
      {"/a/b", fs::path("/a")}, {"/a", fs::path("/")},     {"/", std::nullopt},
      {"", std::nullopt},       {"proj", fs::path("")},    {".", fs::path("")},
      {"a/b/", fs::path("a")},  {"/a/b/", fs::path("/a")}, {"svc/x", fs::path("svc")},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_folder(c.in), c.parent) << c.in;
}

// A configured path comes back untouched, even with .. and . parts or as an empty text. Only an
// absent one turns into the working directory.
TEST(StartFolder, IsTheConfiguredPathUnchangedElseTheWorkingDirectory) {
  EXPECT_EQ(start_folder(std::string("svc")), fs::path("svc"));
  EXPECT_EQ(start_folder(std::string("../x/./y")), fs::path("../x/./y"));
  EXPECT_EQ(start_folder(std::string("")), fs::path(""));
  EXPECT_EQ(start_folder(std::nullopt), fs::current_path());
}

TEST(FindProjectRoot, TheNearestFolderWithAnyMarkerWins) {
  TempFolder temp;
  // Each marker added nearer the start moves the root down to that folder.
  temp.write("p/pyproject.toml");
  const auto unit = temp.make_dir("p/tests/unit");
  EXPECT_EQ(find_project_root(unit), temp / "p");
  temp.write("p/tests/pytest.ini");
  EXPECT_EQ(find_project_root(unit), temp / "p/tests");
  temp.make_dir("p/tests/unit/backend");
  EXPECT_EQ(find_project_root(unit), unit);
}

TEST(FindProjectRoot, OnlyAFolderBackendAndRegularMarkerFilesCount) {
  TempFolder temp;
  temp.write("p/pyproject.toml");
  // Folders named pytest.ini or pyproject.toml, a file named backend and a dangling link do not
  // count, so both walks pass them by and reach p.
  temp.make_dir("p/a/pytest.ini");
  temp.make_dir("p/a/pyproject.toml");
  temp.write("p/a/backend");
  temp.make_dir("p/a/b");
  fs::create_symlink(temp / "nowhere", temp / "p/a/b/pytest.ini");
  EXPECT_EQ(find_project_root(temp / "p/a"), temp / "p");
  EXPECT_EQ(find_project_root(temp / "p/a/b"), temp / "p");
  // Status tests follow links.
  temp.write("elsewhere/marker");
  temp.make_dir("p/c");
  fs::create_symlink(temp / "elsewhere/marker", temp / "p/c/pytest.ini");
  EXPECT_EQ(find_project_root(temp / "p/c"), temp / "p/c");
  temp.make_dir("p/d");
  fs::create_directory_symlink(temp / "elsewhere", temp / "p/d/backend");
  EXPECT_EQ(find_project_root(temp / "p/d"), temp / "p/d");
}

TEST(FindProjectRoot, WithoutAnyMarkerTheStartIsTheRoot) {
  TempFolder temp;
  const auto start = temp.make_dir("x/y");
  if (marker_above(start)) GTEST_SKIP() << "a folder above the temporary folder holds a marker";
  // With no marker anywhere, the start is returned as it is, even when it does not exist.
  EXPECT_EQ(find_project_root(start), start);
  EXPECT_EQ(find_project_root(temp / "x/missing/z"), temp / "x/missing/z");
}

TEST(FindProjectRoot, ARelativeStartClimbsOnlyThroughItsOwnComponents) {
  TempFolder temp;
  temp.make_dir("work/svc/deep");
  const WorkingFolder inside(temp / "work");
  // Nothing in the working directory: every relative start is its own root.
  EXPECT_EQ(find_project_root("svc/deep"), fs::path("svc/deep"));
  EXPECT_EQ(find_project_root("missing/x"), fs::path("missing/x"));
  temp.write("work/pyproject.toml");
  EXPECT_EQ(find_project_root("svc"), fs::path(""));
  EXPECT_EQ(find_project_root("svc/deep"), fs::path(""));
  EXPECT_EQ(find_project_root("missing/x"), fs::path(""));
  temp.write("work/svc/pytest.ini");
  EXPECT_EQ(find_project_root("svc/deep"), fs::path("svc"));
}

}  // namespace
}  // namespace qlx
