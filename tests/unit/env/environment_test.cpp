// Tests of environment detection as a whole: a project made in a temporary folder, its
// configuration file and a fake interpreter, with the expected fingerprint text hashed here.
#include "env/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/digest.h"
#include "test_support/fake_interpreter.h"
#include "test_support/temp_folder.h"
#include "test_support/working_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::read_record;
using qlx::testing::TempFolder;
using qlx::testing::WorkingFolder;
using qlx::testing::write_recording_interpreter;

// A TOML basic string holding `text`.
std::string toml_text(const std::string& text) {
  // The JSON encoder quotes the text and escapes quotes, backslashes and control characters in
  // forms a TOML basic string also accepts, so a path holding such characters still parses.
  return nlohmann::json(text).dump();
}

// Holds a project p with a marker file and a src folder, a working folder two levels inside it,
// and a fake interpreter that prints 3.12.1 and writes how it was started to record.json. Members
// are built in declaration order and each later one uses temp, so temp must stay first.
struct Project {
  TempFolder temp;
  fs::path record = temp / "record.json";
  fs::path python = write_recording_interpreter(temp, "fake_python", record, "3.12.1\n");
  fs::path root = temp.make_dir("p");
  fs::path cwd = temp.make_dir("p/tests/unit");

  // pyproject.toml marks p as the root found from the working folder, and src adds root/src to the
  // expected PYTHONPATH.
  Project() {
    temp.write("p/pyproject.toml", "[tool.other]\n");
    temp.make_dir("p/src");
  }
  // The file sits in the working folder and needs the [execution] table, without which the whole
  // file is ignored. The given keys land in the [python] table.
  void configure(const std::string& python_section) const {
    temp.write("p/tests/unit/quarn_config.toml", "[execution]\n[python]\n" + python_section);
  }
};

// Both streams are captured around detection, and any printed text fails the test.
RunEnv detect_quietly(bool compat, const std::string& flags) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto env = detect_environment(compat, flags);
  const auto printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  return env;
}

TEST(DetectEnvironment, BuildsTheRecordFromConfigurationRootProbeAndFingerprint) {
  Project project;
  project.configure("interpreter = " + toml_text(project.python.native()) +
                    "\npythonpath = \"extra;lib\"\n");
  project.temp.write("p/requirements.txt", "requests==2\n");
  const WorkingFolder inside(project.cwd);
  const auto env = detect_quietly(false, "watch=0");

  const std::string r = project.root.native();
  // The configured text stays one entry despite its semicolon. The root and its src follow, joined
  // by colons, so root /t/p gives extra;lib:/t/p:/t/p/src.
  const std::string pythonpath = "extra;lib:" + r + ":" + r + "/src";
  EXPECT_EQ(env.interpreter, project.python.native());
  EXPECT_EQ(env.module, "quarnelox_py");
  EXPECT_EQ(env.root, project.root);
  EXPECT_EQ(env.pythonpath, pythonpath);
  EXPECT_FALSE(env.compat);
  EXPECT_EQ(env.fingerprint, sha256_hex("py=3.12.1;deps=" + sha256_hex("requests==2\n") +
                                        ";pp=" + pythonpath + ";compat=false;flags=watch=0"));

  // The record shows that the probe ran in the root with the same PYTHONPATH.
  const auto seen = read_record(project.record);
  ASSERT_TRUE(seen.is_object()) << "the probe did not run";
  EXPECT_EQ(seen["cwd"], r);
  EXPECT_EQ(seen["env"]["PYTHONPATH"], pythonpath);
}

TEST(DetectEnvironment, FlagsAndCompatChangeOnlyTheFingerprint) {
  Project project;
  project.configure("interpreter = " + toml_text(project.python.native()) + "\n");
  const WorkingFolder inside(project.cwd);
  // Runs that differ only in flags or compat keep the same root and PYTHONPATH. Each still gets
  // its own 64-character hex digest.
  std::set<std::string> fingerprints;
  const std::pair<bool, const char*> runs[] = {
      {false, "watch=0"}, {false, "watch=1"}, {true, "watch=0"}, {false, "mcp=1"}};
  for (const auto& [compat, flags] : runs) {
    const auto env = detect_quietly(compat, flags);
    EXPECT_EQ(env.root, project.root);
    EXPECT_EQ(env.pythonpath, project.root.native() + ":" + project.root.native() + "/src");
    EXPECT_EQ(env.compat, compat);
    EXPECT_EQ(env.fingerprint.size(), 64u);
    fingerprints.insert(env.fingerprint);
  }
  EXPECT_EQ(fingerprints.size(), 4u);
}

TEST(DetectEnvironment, EmptyConfiguredTextsStayEmpty) {
  Project project;
  // Empty texts are kept rather than defaulted. An empty interpreter cannot start, so the version
  // is unknown, and with no lock file deps is none.
  project.configure("interpreter = \"\"\nmodule = \"\"\n");
  const WorkingFolder inside(project.cwd);
  const auto env = detect_quietly(true, "watch=0");
  EXPECT_EQ(env.interpreter, "");
  EXPECT_EQ(env.module, "");
  const std::string r = project.root.native();
  EXPECT_EQ(env.fingerprint, sha256_hex("py=unknown;deps=none;pp=" + r + ":" + r +
                                        "/src;compat=true;flags=watch=0"));
}

TEST(DetectEnvironment, WithoutConfigurationTheDefaultsApply) {
  Project project;
  const WorkingFolder inside(project.cwd);
  // Without a configuration file the defaults apply, while the root still comes from the walk up
  // from the working folder.
  const auto env = detect_quietly(false, "watch=0");
  EXPECT_EQ(env.interpreter, "python");
  EXPECT_EQ(env.module, "quarnelox_py");
  EXPECT_EQ(env.root, project.root);
}

TEST(DetectEnvironment, AConfigurationThatFailsGivesTheDefaults) {
  Project project;
  project.temp.write("p/tests/unit/quarn_config.toml",
                     "[python]\ninterpreter = " + toml_text(project.python.native()) + "\n");
  const WorkingFolder inside(project.cwd);
  const auto env = detect_quietly(false, "watch=0");
  EXPECT_EQ(env.interpreter, "python");  // no execution table: the whole file is ignored
  // No record means the configured fake was never started.
  EXPECT_FALSE(fs::exists(project.record));
}

TEST(DetectEnvironment, ARelativeProjectPathWithTheMarkerHereGivesAnEmptyRoot) {
  Project project;
  project.configure("interpreter = " + toml_text(project.python.native()) +
                    "\nproject_path = \"svc\"\nmodule = \"mod\"\n");
  project.temp.make_dir("p/tests/unit/svc");
  project.temp.write("p/tests/unit/pyproject.toml", "");
  project.temp.make_dir("p/tests/unit/src");
  const WorkingFolder inside(project.cwd);
  // The relative start svc climbs to the empty path, which is the working folder, and that folder
  // holds a marker, so the root is empty. The working folder's src gives the entry src, and the
  // probe runs there.
  const auto env = detect_quietly(false, "watch=0");
  EXPECT_EQ(env.root, fs::path(""));
  EXPECT_EQ(env.pythonpath, "src");
  EXPECT_EQ(env.module, "mod");
  EXPECT_EQ(env.fingerprint, sha256_hex("py=3.12.1;deps=none;pp=src;compat=false;flags=watch=0"));
  const auto seen = read_record(project.record);
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["cwd"], project.cwd.native());  // an empty root runs in our own folder
}

TEST(DetectEnvironment, AMissingProjectPathOrRootMakesTheVersionUnknown) {
  Project project;
  project.configure("interpreter = " + toml_text(project.python.native()) + "\nproject_path = " +
                    toml_text((project.temp / "gone/deeper").native()) + "\n");
  const WorkingFolder inside(project.cwd);
  const auto env = detect_quietly(false, "watch=0");
  const std::string start = (project.temp / "gone/deeper").native();
  // A marker above the temporary folder would change the root, so the test is skipped. Otherwise
  // the missing start is itself the root and the whole PYTHONPATH. The probe cannot start in it,
  // so the version is unknown and no record appears.
  if (env.root != fs::path(start)) GTEST_SKIP() << "a folder above the temporary one has a marker";
  EXPECT_EQ(env.pythonpath, start);
  EXPECT_EQ(env.fingerprint,
            sha256_hex("py=unknown;deps=none;pp=" + start + ";compat=false;flags=watch=0"));
  EXPECT_FALSE(fs::exists(project.record));
}

}  // namespace
}  // namespace qlx
