// Tests of the stop signals: a child test process of this binary takes them over, starts
// children of every kind and is sent a stop signal; it must end its children (and the group
// of one that leads its own), its private folder, the temporary file of a write not yet in
// place and itself by that signal. A signal the process started with ignored stays ignored.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::child_variable;
using testing::reported;
using testing::run_self_test;

ChildCommand shell(const std::string& script) {
  return ChildCommand{"sh", {"-c", script}, {}, {}};
}

// Waits up to `seconds` for `condition`: a bound against a hang, never a measure of speed.
template <typename Condition>
bool soon(Condition condition, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The status line of the process at `proc_entry` (/proc/<pid>) while it runs; nothing once it
// has ended, a zombie included, or when it ends while it is looked at.
std::optional<std::string> running_status(const fs::path& proc_entry) {
  std::ifstream stat(proc_entry / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(") ");
  if (close == std::string::npos || line.substr(close + 2, 1) == "Z") return std::nullopt;
  return line;
}

// The status lines of the running processes whose environment holds the variable `tag`
// ("NAME=value").
std::vector<std::string> processes_tagged(const std::string& tag) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    bool tagged = false;
    for (std::string variable; !tagged && std::getline(environ, variable, '\0');) {
      tagged = variable == tag;
    }
    if (!tagged) continue;
    if (auto line = running_status(entry.path())) found.push_back(std::move(*line));
  }
  return found;
}

// The mask named `name` ("SigBlk", "SigIgn") in a /proc/<pid>/status text.
unsigned long long signal_mask(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

unsigned long long bit(int signal) {
  return 1ull << (signal - 1);
}

// Run as a child: takes the stop signals over, starts a plain child, one that ignores SIGTERM
// and one that leads a process group with a member of its own, each writing its pid to a
// file, then sends itself the signal QLX_STOP_SIGNAL and goes on starting children.
TEST(StopSignalsChild, StartsChildrenThenStops) {
  const std::string signal_text = child_variable("QLX_STOP_SIGNAL");
  if (signal_text.empty()) GTEST_SKIP() << "runs only as a child of the tests below";
  const fs::path pids = child_variable("QLX_STOP_PIDS");
  end_on_stop_signals();
  std::ofstream(private_temp_folder() / "answer.json") << "{}";
  std::printf("@@ folder=%s\n", private_temp_folder().c_str());
  std::fflush(stdout);

  const auto pid_file = [&pids](const char* name) {
    const auto file = (pids / name).native();
    return "echo $$ > '" + file + ".tmp' && mv '" + file + ".tmp' '" + file + "'; ";
  };
  const std::vector<std::string> scripts = {
      pid_file("plain") + "exec sleep 60",
      "trap '' TERM; " + pid_file("deaf") + "exec sleep 60",
      "exec setsid sh -c \"sleep 60 & " + pid_file("leader") + "wait\"",
  };
  for (const auto& script : scripts) {
    std::thread([script] { (void)run_captured(shell(script)); }).detach();
  }
  ASSERT_TRUE(soon([&pids] {
    return fs::exists(pids / "plain") && fs::exists(pids / "deaf") && fs::exists(pids / "leader");
  }));
  ::kill(::getpid(), std::stoi(signal_text));
  // The plain child ends as soon as the stop is under way, and the one that ignores SIGTERM
  // keeps the process a second longer: a child started meanwhile would outlive the process.
  std::string plain;
  std::ifstream(pids / "plain") >> plain;
  (void)soon([&plain] { return !running_status(fs::path("/proc") / plain); });
  for (int i = 0; i < 10; ++i) (void)run_captured(shell("exec sleep 60"));
  std::printf("@@ survived=1\n");
}

TEST(StopSignals, EndTheChildrenTheirGroupsAndThePrivateFolderThenTheProcessBySameSignal) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    testing::TempFolder temp;
    // Every process the child starts inherits this variable, wherever it ends up.
    const std::string tag_value = std::to_string(::getpid()) + "-" + std::to_string(signal) + "-" +
                                  temp.path().filename().native();
    const std::string tag = "QLX_STOP_TAG=" + tag_value;
    fs::create_directory(temp / "tmp");
    const auto child = run_self_test("StopSignalsChild.StartsChildrenThenStops",
                                     {{"QLX_STOP_SIGNAL", std::to_string(signal)},
                                      {"QLX_STOP_PIDS", temp.path()},
                                      {"TMPDIR", temp / "tmp"},
                                      {"QLX_STOP_TAG", tag_value}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->exit_code, 128 + signal) << child->out << child->err;
    EXPECT_EQ(reported(child->out, "survived"), "<none>");
    const fs::path folder = reported(child->out, "folder");
    EXPECT_EQ(folder.parent_path(), temp / "tmp") << child->out;
    EXPECT_FALSE(fs::exists(folder)) << folder;
    std::vector<std::string> left;
    EXPECT_TRUE(soon([&] {
      left = processes_tagged(tag);
      return left.empty();
    })) << "left running after signal "
        << signal << ": " << ::testing::PrintToString(left);
  }
}

// Run as a child with the held rename preloaded: takes the stop signals over, starts an atomic
// write of QLX_STOP_WRITE, and sends itself SIGTERM while the write waits in its rename.
TEST(StopSignalsChild, StopsDuringAWrite) {
  const fs::path target = child_variable("QLX_STOP_WRITE");
  if (target.empty()) GTEST_SKIP() << "runs only as a child of the test below";
  end_on_stop_signals();
  std::thread([target] { (void)write_file_atomic(target, "{}"); }).detach();
  const fs::path renaming = child_variable("QLX_HELD_RENAME_MARKER");
  ASSERT_TRUE(soon([&renaming] { return fs::exists(renaming); }));
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::printf("@@ survived=1\n");
}

TEST(StopSignals, RemoveTheTemporaryFileOfAWriteNotYetInPlace) {
  testing::TempFolder temp;
  fs::create_directory(temp / "project");
  // The preloaded library comes before the sanitizer's runtime, which would refuse to start.
  std::string asan_options = child_variable("ASAN_OPTIONS");
  asan_options += (asan_options.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  const auto child = run_self_test("StopSignalsChild.StopsDuringAWrite",
                                   {{"QLX_STOP_WRITE", temp / "project" / ".qelox_report.json"},
                                    {"QLX_HELD_RENAME_MARKER", temp / "renaming"},
                                    {"LD_PRELOAD", QLX_HELD_RENAME},
                                    {"ASAN_OPTIONS", asan_options}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->exit_code, 128 + SIGTERM) << child->out << child->err;
  EXPECT_TRUE(fs::exists(temp / "renaming"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp / "project")) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// Run as a child: started with SIGHUP ignored, takes the stop signals over, reports its masks
// and those of a child, then gets SIGHUP and carries on.
TEST(StopSignalsChild, StartedWithSighupIgnored) {
  if (child_variable("QLX_STOP_IGNORED").empty()) GTEST_SKIP() << "runs only as a child";
  ::signal(SIGHUP, SIG_IGN);
  end_on_stop_signals();
  std::ifstream own("/proc/self/status");
  const std::string status(std::istreambuf_iterator<char>(own), {});
  std::printf("@@ blocked=%llx\n@@ ignored=%llx\n", signal_mask(status, "SigBlk"),
              signal_mask(status, "SigIgn"));
  ::kill(::getpid(), SIGHUP);
  const auto child = run_captured(shell("cat /proc/self/status"));
  if (child) std::printf("@@ child_blocked=%llx\n", signal_mask(child->out, "SigBlk"));
}

TEST(StopSignals, LeaveAnIgnoredSignalIgnoredAndChildrenUnblocked) {
  const auto child =
      run_self_test("StopSignalsChild.StartedWithSighupIgnored", {{"QLX_STOP_IGNORED", "1"}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out << child->err;
  const auto blocked = std::stoull(reported(child->out, "blocked"), nullptr, 16);
  EXPECT_EQ(blocked & (bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP)), bit(SIGTERM) | bit(SIGINT));
  const auto ignored = std::stoull(reported(child->out, "ignored"), nullptr, 16);
  EXPECT_NE(ignored & bit(SIGHUP), 0u);
  EXPECT_EQ(reported(child->out, "child_blocked"), "0");
}

}  // namespace
}  // namespace qlx
