// Tests of the version probe with fake interpreters: what it reads from the child, when it
// gives "unknown", and how the child is started.
#include "env/interpreter_version.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support/fake_interpreter.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using qlx::testing::TempFolder;

// The probe's answer, checking that nothing reached our own standard streams.
std::string probe_quietly(const std::string& interpreter, const std::filesystem::path& root) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto version = probe_interpreter_version(interpreter, root, std::nullopt);
  const auto printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  // The case that writes only to standard error shows that the child's error output must not reach
  // ours either.
  EXPECT_EQ(printed, "") << interpreter;
  return version;
}

// Surrounding blanks, tabs, CR and newlines are trimmed, but an inner newline is kept. An invalid
// byte becomes U+FFFD, and empty output gives an empty text rather than unknown. A nonzero exit or
// a signal gives unknown even after a version was printed.
TEST(ProbeInterpreterVersion, ReadsTheTrimmedOutputOfASuccessfulChild) {
  TempFolder temp;
  struct Case {
    const char* what;
    std::string script;
    std::string version;
  };
  const Case cases[] = {
      {"a version line", "printf '3.12.1\\n'", "3.12.1"},
      {"blanks and CRLF", "printf ' \\t3.12.1 \\r\\n\\n'", "3.12.1"},
      {"nothing", "true", ""},
      {"only on standard error", "echo 3.12.1 >&2", ""},
      {"invalid UTF-8", "printf '3.\\377\\n'", "3.\xEF\xBF\xBD"},
      {"more than a line", "printf '3.12\\nextra\\n'", "3.12\nextra"},
      {"exit 3 after a version", "echo 3.12.1; exit 3", "unknown"},
      {"killed by a signal", "echo 3.12.1; kill -9 $$", "unknown"},
  };
  for (const auto& c : cases) {
    // Each case rewrites the same script, replacing the previous fake.
    const auto fake = temp.write_script("python_fake", "#!/bin/sh\n" + c.script + "\n");
    EXPECT_EQ(probe_quietly(fake.native(), temp.path()), c.version) << c.what;
  }
}

// A missing file, a name not found on the search path, an empty name and a root that does not
// exist all give unknown. The last call shows that the same fake works in a real root.
TEST(ProbeInterpreterVersion, IsUnknownWhenTheChildCannotStart) {
  TempFolder temp;
  const auto fake = temp.write_script("python_fake", "#!/bin/sh\necho 3.12.1\n");
  EXPECT_EQ(probe_quietly((temp / "missing").native(), temp.path()), "unknown");
  EXPECT_EQ(probe_quietly("qlx-no-such-python", temp.path()), "unknown");
  EXPECT_EQ(probe_quietly("", temp.path()), "unknown");
  EXPECT_EQ(probe_quietly(fake.native(), temp / "no_root"), "unknown");
  EXPECT_EQ(probe_quietly(fake.native(), temp.path()), "3.12.1");
}

TEST(ProbeInterpreterVersion, StartsTheProbeInTheRootWithPythonpathOnlyWhenGiven) {
  TempFolder temp;
  const auto record = temp / "record.json";
  const auto fake = qlx::testing::write_recording_interpreter(temp, "python", record, "3.9.0\n");
  const auto root = temp.make_dir("root");
  EXPECT_EQ(probe_interpreter_version(fake.native(), root, "/x:/y"), "3.9.0");
  auto seen = qlx::testing::read_record(record);
  // The probe passes -c with a one-line script, runs in the root and sets PYTHONPATH to the given
  // text.
  EXPECT_EQ(seen["args"],
            (nlohmann::json{"-c", "import platform; print(platform.python_version())"}));
  EXPECT_EQ(seen["cwd"], root.native());
  EXPECT_EQ(seen["env"]["PYTHONPATH"], "/x:/y");
  // The check for an absent key runs only when this process has no PYTHONPATH of its own, one the
  // child could otherwise inherit.
  if (!std::getenv("PYTHONPATH")) {
    EXPECT_EQ(probe_interpreter_version(fake.native(), root, std::nullopt), "3.9.0");
    seen = qlx::testing::read_record(record);
    EXPECT_FALSE(seen["env"].contains("PYTHONPATH"));
  }
}

}  // namespace
}  // namespace qlx
