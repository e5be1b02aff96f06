// Loading the configuration: the built-in defaults, the candidate lookup in a working
// directory of its own, the file problems that fall back to the defaults, and the files of
// other users in the folder above.
#include "config/config_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/toml_key_depth.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "platform/processor_count.h"
#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {
namespace fs = std::filesystem;

/// A fresh folder `<tmp>/qlx_config_<pid>_<test>/work`, made the working directory for the
/// test and left again (and removed) afterwards. Its parent is where "../" candidates live.
class ConfigFolder : public ::testing::Test {
 protected:
  // Each test gets its own folder, named from the process id and the test name, so the same test
  // run in a child process never shares it with a test in another process. remove_all clears
  // anything an interrupted earlier run left behind. The working directory changes for the whole
  // process, so the relative candidates that load_project_config looks for resolve inside
  // root_/work, and "../" resolves to root_.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("qlx_config_" + std::to_string(current_process_id()) + "_" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    // The old working directory is saved before it changes, so TearDown can go back to it.
    previous_ = fs::current_path();
    fs::current_path(root_ / "work");
  }

  // TearDown leaves the folder before removing it, so later tests never run in a directory that
  // has been deleted.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  /// Writes `content` to `name`, relative to the working directory.
  static void put(const fs::path& name, std::string_view content) {
    // An ASSERT inside a void helper ends only this helper, not the test that called it. A failed
    // write is reported, but the calling test keeps running.
    ASSERT_TRUE(write_file(name, content).has_value()) << name;
  }

  fs::path root_;
  fs::path previous_;
};

// This starts from a default-constructed QuarnConfig, not from quarn_config_default(). The
// expected value is therefore what a file holding only "[execution] max_workers = N" loads to:
// every field the file leaves out keeps its QuarnConfig member default, not its built-in default.
QuarnConfig with_workers(std::uint64_t workers) {
  QuarnConfig config;
  config.execution.max_workers = workers;
  return config;
}

// The built-in defaults take max_workers from the machine's logical processor count, so the value
// varies between hosts. The check that it is at least 1 holds on every host.
TEST(ConfigDefaults, BuiltInDefaults) {
  const QuarnConfig config = quarn_config_default();
  EXPECT_EQ(config.execution.max_workers, std::optional<std::uint64_t>(logical_processor_count()));
  EXPECT_GE(*config.execution.max_workers, 1u);
  EXPECT_FALSE(config.execution.use_tokio);
  EXPECT_EQ(config.execution.default_timeout_ms, 30000u);
  EXPECT_TRUE(config.execution.parallel_suites);
  EXPECT_EQ(config.execution.cache_dir, std::optional<std::string>(".quarncache"));
  EXPECT_TRUE(config.execution.cache_enabled);
  ASSERT_TRUE(config.reporting.has_value());
  EXPECT_TRUE(config.reporting->verbose);
  EXPECT_TRUE(config.reporting->show_duration);
  EXPECT_FALSE(config.python.has_value());
}

// python_config_or_default returns an empty, disabled PythonConfig when the section is absent, and
// the section itself when it is present.
TEST(ConfigDefaults, PythonSectionOrItsDefaults) {
  const PythonConfig defaults = python_config_or_default(quarn_config_default());
  EXPECT_FALSE(defaults.enabled);
  EXPECT_FALSE(defaults.interpreter || defaults.module || defaults.pythonpath ||
               defaults.project_path);
  EXPECT_TRUE(defaults.test_paths.empty());

  QuarnConfig config;
  // Every field gets a value that differs from the empty defaults, so the equality shows the whole
  // section is returned, not a mix of set and default fields.
  config.python = PythonConfig{true, "py", "m", {"a", "b"}, "s", "p"};
  EXPECT_EQ(python_config_or_default(config), *config.python);
}

// root_ is freshly created, so neither the working directory nor its parent holds a candidate
// file.
TEST_F(ConfigFolder, NoCandidateGivesTheBuiltInDefaults) {
  EXPECT_EQ(load_project_config(), quarn_config_default());
}

TEST_F(ConfigFolder, FirstExistingCandidateWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the working directory
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links;  // link name, missing target
    // std::nullopt stands for the built-in defaults; it is resolved with value_or in the loop
    // below.
    std::optional<QuarnConfig> expected;                     // nothing: the built-in defaults
  };
  const std::string workers_2 = "[execution]\nmax_workers = 2\n";
  const std::string workers_3 = "[execution]\nmax_workers = 3\n";
  const std::string workers_4 = "[execution]\nmax_workers = 4\n";
  // Together the cases fix the lookup order: ./quarn_config.toml, then ../quarn_config.toml, then
  // pyproject.toml. The first name that exists is taken even when it is invalid or is a folder,
  // and then the result is the built-in defaults; the next candidate is not tried. A link whose
  // target is missing counts as absent. A link to a file is read through.
  const Case cases[] = {
      {"an empty execution table is not the built-in defaults",
       {{"quarn_config.toml", "[execution]\n"}},
       {},
       {},
       QuarnConfig{}},
      {"the working directory's file before the parent's",
       {{"quarn_config.toml", workers_2}, {"../quarn_config.toml", workers_3}},
       {},
       {},
       with_workers(2)},
      {"the parent's file before pyproject.toml",
       {{"../quarn_config.toml", workers_3}, {"pyproject.toml", workers_4}},
       {},
       {},
       with_workers(3)},
      {"a pyproject.toml with execution at its root",
       {{"pyproject.toml", workers_4}},
       {},
       {},
       with_workers(4)},
      {"a usual pyproject.toml",
       {{"pyproject.toml", "[project]\nname = 'p'\n"}},
       {},
       {},
       std::nullopt},
      {"an invalid first candidate is not passed over",
       {{"quarn_config.toml", "[execution\n"}, {"../quarn_config.toml", workers_3}},
       {},
       {},
       std::nullopt},
      {"a folder named like the first candidate is chosen",
       {{"../quarn_config.toml", workers_3}},
       {"quarn_config.toml"},
       {},
       std::nullopt},
      {"a link to nothing does not exist",
       {{"../quarn_config.toml", workers_3}},
       {},
       {{"quarn_config.toml", "missing.toml"}},
       with_workers(3)},
      {"a link to a file is followed",
       {{"real.toml", workers_2}, {"../quarn_config.toml", workers_3}},
       {},
       {{"quarn_config.toml", "real.toml"}},
       with_workers(2)},
  };
  // Every case runs in the same working directory, so each starts by removing every name that any
  // case creates. Without this, files from an earlier case would change which candidate wins.
  for (const auto& c : cases) {
    for (const char* name :
         {"quarn_config.toml", "../quarn_config.toml", "pyproject.toml", "real.toml"}) {
      // remove_all also removes a folder left by the folder case, and it removes a link itself
      // rather than its target.
      fs::remove_all(name);
    }
    for (const auto& [name, content] : c.files) put(name, content);
    for (const auto& name : c.folders) fs::create_directory(name);
    // The link target is relative to the folder the link sits in. In the dangling case
    // "missing.toml" is never created, so the link points at nothing.
    for (const auto& [name, target] : c.links) fs::create_symlink(target, name);
    EXPECT_EQ(load_project_config(), c.expected.value_or(quarn_config_default())) << c.name;
  }
}

// Run as a child, a fresh process: the line about a file passed over comes once per process.
using ConfigFolderChild = ConfigFolder;
// This must run in a fresh process, because the notice about a passed-over file is printed once
// per process. Running it as a child of the test below lets that test check that stderr holds
// exactly one line.
TEST_F(ConfigFolderChild, LoadsBesideParentFilesOfOtherUsers) {
  if (testing::child_variable("QLX_CONFIG_CHILD").empty()) {
    GTEST_SKIP() << "runs only as a child of the test below";
  }
  struct Case {
    const char* name;
    std::string owner;       // of the file that is read; "": ours
    bool link;               // the parent's file is a link to target.toml beside it
    std::string link_owner;  // "": ours
    QuarnConfig expected;
  };
  // A parent-folder file is passed over when it belongs to another user: one with only a numeric
  // id, or nobody. pyproject.toml then wins with 4. Our own file wins with 3. For a link, both the
  // link's owner and its target's owner are checked: if either belongs to another user, the file
  // is passed over.
  const Case cases[] = {
      {"the file of a user without a name", "54321", false, "", with_workers(4)},
      {"nobody's file", "nobody", false, "", with_workers(4)},
      {"our own file", "", false, "", with_workers(3)},
      {"our link to nobody's file", "nobody", true, "", with_workers(4)},
      {"nobody's link to our own, root's, file", "", true, "nobody", with_workers(4)},
  };
  // The pyproject.toml in the working directory gives 4, the result whenever the parent's file is
  // passed over.
  put("pyproject.toml", "[execution]\nmax_workers = 4\n");
  const fs::path parent_file = "../quarn_config.toml";
  // chown runs as a child process. ASSERT inside the lambda ends only the lambda, so a failed
  // chown shows as a failure message and the case still runs.
  const auto chown = [](const std::vector<std::string>& args) {
    const auto done = run_captured({"chown", args, {}, {}});
    ASSERT_TRUE(done && done->exit_code == 0) << (done ? done->err : done.error());
  };
  for (const auto& c : cases) {
    fs::remove(parent_file);
    fs::remove("../target.toml");
    // In the link cases the real file sits beside the link in the parent folder. The relative link
    // target "target.toml" resolves from there.
    put(c.link ? "../target.toml" : parent_file, "[execution]\nmax_workers = 3\n");
    if (c.link) fs::create_symlink("target.toml", parent_file);
    // Without -h, chown follows a link, so in the link cases this changes the owner of
    // target.toml, not of the link.
    if (!c.owner.empty()) chown({c.owner, parent_file.native()});
    // With -h, chown changes the owner of the link itself and leaves the target as it is.
    if (!c.link_owner.empty()) chown({"-h", c.link_owner, parent_file.native()});
    EXPECT_EQ(load_project_config(), c.expected) << c.name;
    // A second load must give the same result. The notice is still not repeated, since stderr is
    // expected to hold a single line for the whole child.
    EXPECT_EQ(load_project_config(), c.expected) << c.name << ", loaded again";
  }
  // The path is made canonical so that it matches the path in the notice even when the temporary
  // directory is reached through a link. The parent reads it back with reported().
  std::printf("@@ folder=%s\n", fs::canonical(root_).c_str());
}

TEST(ConfigLookup, TheParentFolderFileOfAnotherUserIsPassedOver) {
  // Giving files to other users with chown needs root. The child test also checks files owned by
  // root as "our own".
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to give files to another user";
  const auto child = testing::run_self_test("ConfigFolderChild.LoadsBesideParentFilesOfOtherUsers",
                                            {{"QLX_CONFIG_CHILD", "1"}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out;
  // Only the first file passed over is named.
  EXPECT_EQ(child->err, "Ignoring " + testing::reported(child->out, "folder") +
                            "/quarn_config.toml: owned by user 54321, not by you or root\n");
}

// Each content is loaded twice: by name through load_config, and as the first candidate through
// load_project_config. Both must give the same result.
TEST_F(ConfigFolder, FileProblemsGiveTheBuiltInDefaults) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<QuarnConfig> expected;  // nothing: the built-in defaults
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string valid = "[execution]\nmax_workers = 2\n";
  // dotted(parts) builds a key with that many parts, which means parts - 1 dots. For example,
  // dotted(3) is "deep.a.a", with 2 dots. So dotted(kTomlKeyDepthLimit + 1) has exactly
  // kTomlKeyDepthLimit dots, the most that is allowed.
  auto dotted = [](std::size_t parts) {
    std::string key = "deep";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
  };
  // 40000 lines, each a key with one dot or a float value. Each line stays within the bound
  // because dots do not add up across lines and dots in floats are not counted, so a file this
  // large still loads.
  std::string many_keys_and_floats;
  for (int i = 0; i < 20000; ++i) {
    many_keys_and_floats += "k" + std::to_string(i) + ".a = 1\nf" + std::to_string(i) + " = 0.5\n";
  }
  // A nullopt expectation means the whole file falls back to the built-in defaults, even though
  // its valid part alone would set max_workers to 2.
  const Case cases[] = {
      {"valid", valid, with_workers(2)},
      {"one byte-order mark is skipped", bom + valid, with_workers(2)},
      {"a second byte-order mark is not", bom + bom + valid, std::nullopt},
      {"an invalid UTF-8 byte in a comment", valid + "# caf\xE9\n", std::nullopt},
      {"an invalid UTF-8 byte in a string", valid + "cache_dir = 'x\xFF'\n", std::nullopt},
      {"UTF-16 with its byte-order mark", std::string("\xFF\xFE[\0e\0x\0", 8), std::nullopt},
      {"empty", "", std::nullopt},
      {"a schema error elsewhere drops the file's values", valid + "[python]\ninterpreter = 3\n",
       std::nullopt},
      {"a dotted key at the bound", valid + dotted(kTomlKeyDepthLimit + 1) + " = 1\n",
       with_workers(2)},
      {"twenty thousand dotted keys and floats", valid + "[tool]\n" + many_keys_and_floats,
       with_workers(2)},
      {"a dotted key of 300,000 parts", valid + dotted(300000) + " = 1\n", std::nullopt},
      {"a table header of 300,000 parts", valid + "[" + dotted(300000) + "]\n", std::nullopt},
  };
  // The same file name is overwritten for each case, so no case sees content from an earlier one.
  for (const auto& c : cases) {
    put("quarn_config.toml", c.content);
    EXPECT_EQ(load_config("quarn_config.toml"), c.expected.value_or(quarn_config_default()))
        << c.name;
    EXPECT_EQ(load_project_config(), c.expected.value_or(quarn_config_default())) << c.name;
  }
  // A missing file and a folder under the file's name also give the built-in defaults rather than
  // an error.
  EXPECT_EQ(load_config("no_such_file.toml"), quarn_config_default());
  fs::create_directory("folder.toml");
  EXPECT_EQ(load_config("folder.toml"), quarn_config_default());
}

// The test passes only if loading returns rather than blocking. The pipe, as the first candidate,
// is chosen over pyproject.toml, whose 2 must not appear. /dev/zero never ends, so reading it
// through would never finish either.
TEST_F(ConfigFolder, ANamedPipeAsTheFileGivesTheDefaultsWithoutWaiting) {
  // Nobody ever writes to the pipe: reading it would wait for ever.
  const auto made = run_captured({"mkfifo", {"quarn_config.toml"}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  put("pyproject.toml", "[execution]\nmax_workers = 2\n");
  EXPECT_EQ(load_project_config(), quarn_config_default());
  EXPECT_EQ(load_config("/dev/zero"), quarn_config_default());
}

// Rewriting the file between loads shows that nothing from an earlier load is reused.
TEST_F(ConfigFolder, EveryLoadReadsTheFileAgain) {
  put("quarn_config.toml", "[execution]\nmax_workers = 2\n");
  EXPECT_EQ(load_project_config().execution.max_workers, std::optional<std::uint64_t>(2));
  put("quarn_config.toml", "[execution]\nmax_workers = 5\n");
  EXPECT_EQ(load_project_config().execution.max_workers, std::optional<std::uint64_t>(5));
}

}  // namespace
}  // namespace qlx
