// Tests of the process layer: arguments as single words, environment and working directory,
// capture of both streams, start errors, signals, many children started at once, and the stop
// signals passed on to a child that shares our streams.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process_id.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using qlx::testing::TempFolder;

// "sh" fills $0, so `extra` becomes $1 onwards, which the script reads through "$@".
ChildCommand shell(std::string script, std::vector<std::string> extra = {}) {
  ChildCommand command{"sh", {"-c", std::move(script), "sh"}, {}, {}};
  command.args.insert(command.args.end(), extra.begin(), extra.end());
  return command;
}

// A start failure is recorded as a test failure, and an empty result is returned so the checks
// after it still run.
CapturedChild run_ok(const ChildCommand& command) {
  auto child = run_captured(command);
  EXPECT_TRUE(child.has_value()) << child.error();
  return child.value_or(CapturedChild{});
}

TEST(RunCaptured, KeepsTheTwoStreamsApartAndReportsTheExitStatus) {
  const auto child = run_ok(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
  EXPECT_EQ(child.out, "to out");
  EXPECT_EQ(child.err, "to err");
  EXPECT_EQ(child.exit_code, 3);
}

// The words hold white space, an empty word, shell metacharacters, a newline and UTF-8. Any
// splitting, dropping or expansion would change the bracketed output.
TEST(RunCaptured, PassesEachArgumentAsOneWordWithoutAShell) {
  const std::vector<std::string> words = {
      "two words", "", "$HOME", "a;b|c && d", "'\"*?", "line\nbreak", "caf\xC3\xA9"};
  const auto child = run_ok(shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", words));
  std::string expected;
  for (const auto& w : words) expected += "[" + w + "]";
  EXPECT_EQ(child.out, expected);
}

TEST(RunCaptured, SetsVariablesInOrderOverTheInheritedEnvironment) {
  auto command = shell("env");
  // The list is applied in order over the inherited environment. A name given twice keeps its last
  // value, and HOME replaces the inherited one.
  command.env = {{"QLX_FIRST", "1"}, {"HOME", "/replaced"}, {"QLX_FIRST", "2"}};
  const auto child = run_ok(command);
  std::istringstream lines(child.out);
  std::vector<std::string> home, first, path;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("HOME=")) home.push_back(line);
    if (line.starts_with("QLX_FIRST=")) first.push_back(line);
    if (line.starts_with("PATH=")) path.push_back(line);
  }
  EXPECT_EQ(home, std::vector<std::string>{"HOME=/replaced"});
  EXPECT_EQ(first, std::vector<std::string>{"QLX_FIRST=2"});
  ASSERT_EQ(path.size(), 1u);  // inherited variables stay
  // PATH is not in the list, so it shows that inherited variables pass through, exactly once.
  EXPECT_EQ(path[0], "PATH=" + std::string(std::getenv("PATH")));
}

TEST(RunCaptured, RunsInTheGivenFolderOrInOursWhenNoneIsGiven) {
  TempFolder temp;
  auto command = shell("pwd");
  command.cwd = temp.path();
  EXPECT_EQ(run_ok(command).out, temp.path().native() + "\n");
  // An empty folder means the child starts in our working directory.
  command.cwd.clear();
  EXPECT_EQ(run_ok(command).out, std::filesystem::current_path().native() + "\n");
}

TEST(RunCaptured, GivesAnEmptyStandardInput) {
  // If standard input were not empty and at its end, cat would wait or copy bytes before "done".
  const auto child = run_ok(shell("cat; echo done"));
  EXPECT_EQ(child.out, "done\n");
}

TEST(RunCaptured, DescribesStartFailures) {
  TempFolder temp;
  const auto plain = temp.write("not_executable.sh", "#!/bin/sh\necho hi\n");
  struct Case {
    ChildCommand command;
    std::string error;
  };
  // Both run_captured and run_inherited must report the same text. A program that cannot be found,
  // including an empty name, gives "program not found". Other failures give the system message
  // with its errno. A NUL byte anywhere in the program, an argument, a variable or the folder
  // gives error 22.
  const Case cases[] = {
      {{"qlx-no-such-program-anywhere", {}, {}, {}}, "program not found"},
      {{(temp / "missing").native(), {}, {}, {}}, "program not found"},
      {{"", {}, {}, {}}, "program not found"},
      {{plain.native(), {}, {}, {}}, "Permission denied (os error 13)"},
      {{temp.path().native(), {}, {}, {}}, "Permission denied (os error 13)"},
      {{"sh", {"-c", "true"}, {}, temp / "no_such_folder"},
       "No such file or directory (os error 2)"},
      {{"sh", {"-c", "true"}, {}, plain}, "Not a directory (os error 20)"},
      {{std::string("sh\0x", 4), {"-c", "true"}, {}, {}}, "Invalid argument (os error 22)"},
      {{"sh", {"-c", std::string("true\0x", 6)}, {}, {}}, "Invalid argument (os error 22)"},
      {{"sh", {"-c", "true"}, {{"NAME", std::string("a\0b", 3)}}, {}},
       "Invalid argument (os error 22)"},
      {{"sh", {"-c", "true"}, {}, std::string("/\0tmp", 5)}, "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    const auto captured = run_captured(c.command);
    ASSERT_FALSE(captured.has_value()) << c.command.program;
    EXPECT_EQ(captured.error(), c.error) << c.command.program;
    const auto inherited = run_inherited(c.command);
    ASSERT_FALSE(inherited.has_value()) << c.command.program;
    EXPECT_EQ(inherited.error(), c.error) << c.command.program;
  }
}

TEST(RunCaptured, AnArgumentHoldingANulByteIsRefusedNotCut) {
  TempFolder temp;
  const auto marker = temp / "ran";
  // Cut at the NUL, the script would be "touch <marker>" and run.
  const auto child =
      run_captured(shell("touch '" + marker.native() + std::string("'\0; false", 8)));
  // The command is refused before anything runs, so the marker file is never made.
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Output written before the signal is still captured. A child ended by a signal, 9 or PIPE, gets a
// nonzero exit code.
TEST(RunCaptured, AChildKilledByASignalIsAFailedChild) {
  const auto child = run_ok(shell("printf partial; kill -9 $$"));
  EXPECT_EQ(child.out, "partial");
  EXPECT_NE(child.exit_code, 0);
  const auto piped = run_ok(shell("kill -PIPE $$"));
  EXPECT_NE(piped.exit_code, 0);
}

TEST(RunCaptured, TakesFiftyMegabytesOnEachStreamWithoutDeadlock) {
  // Each stream carries 50 MiB, 52428800 bytes, far past a pipe's buffer. Reading one stream to
  // its end while the other fills would leave the child blocked on it, and the three orders cover
  // each stream filling first.
  constexpr std::size_t kSize = 50u << 20;
  const std::string n = std::to_string(kSize);
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"both at once", "head -c " + n + " /dev/zero & head -c " + n + " /dev/zero >&2; wait"},
      {"error first", "head -c " + n + " /dev/zero >&2; head -c " + n + " /dev/zero"},
      {"output first", "head -c " + n + " /dev/zero; head -c " + n + " /dev/zero >&2"},
  };
  for (const auto& c : cases) {
    const auto child = run_ok(shell(c.script));
    EXPECT_EQ(child.out.size(), kSize) << c.what;
    EXPECT_EQ(child.err.size(), kSize) << c.what;
    EXPECT_EQ(child.out.find_first_not_of('\0'), std::string::npos) << c.what;
    EXPECT_EQ(child.exit_code, 0) << c.what;
  }
}

TEST(RunCaptured, AChildThatClosesItsStreamsEarlyIsFine) {
  // The capture of standard output ends when the child closes it, while standard error is still
  // read until it closes too.
  const auto child = run_ok(shell("exec 1>&-; sleep 0.1; echo late >&2; exec 2>&-; sleep 0.1"));
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err, "late\n");
  EXPECT_EQ(child.exit_code, 0);
}

// The children of this process, found through /proc by their parent id.
std::vector<std::string> children_of_this_process() {
  // Reads each /proc entry's stat line. Entries that are not processes have no stat, so getline
  // fails and they are skipped. The name in parentheses may hold spaces or ')', so the fields are
  // parsed after the last ')': the state first, then the parent id.
  std::vector<std::string> found;
  const std::string self = std::to_string(current_process_id());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) found.push_back(line);
  }
  return found;
}

TEST(RunCaptured, ManyChildrenFromManyThreadsSeeOnlyTheirOwnStreamsAndAreAllReaped) {
  // Sixteen threads each start four children, 64 in all, with several running at once.
  constexpr int kThreads = 16;
  constexpr int kPerThread = 4;
  std::vector<std::vector<CapturedChild>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&results, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        // The descriptors of the shell itself, listed by ls (whose own do not show); no
        // pipeline, which would add the shell's own pipe ends.
        auto child = run_captured(shell("sleep 0.2; ls /proc/$$/fd; echo " + tag + " >&2"));
        // A child that failed to start is stored with "start failed" as its error text, so the
        // checks below name it.
        results[t].push_back(child.value_or(CapturedChild{"", "start failed", -1}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) {
      const auto& child = results[t][i];
      // Only descriptors 0, 1 and 2 are listed, so no pipe end meant for another child has leaked
      // into this one.
      EXPECT_EQ(child.out, "0\n1\n2\n");
      EXPECT_EQ(child.err, std::to_string(t) + "-" + std::to_string(i) + "\n");
      EXPECT_EQ(child.exit_code, 0);
    }
  }
  // An empty list means every child was waited for, with none left behind as a zombie.
  EXPECT_EQ(children_of_this_process(), std::vector<std::string>{});
}

TEST(RunInherited, SharesOurStandardOutputAndGivesTheExitStatus) {
  ::testing::internal::CaptureStdout();
  // The child's echo shows up in what gtest captured from our standard output, so the child writes
  // to our stream, not to a pipe.
  const auto status = run_inherited(shell("echo shared; exit 7"));
  const auto printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 7);
  EXPECT_EQ(printed, "shared\n");
}

// The blocked, ignored and caught signal masks that /proc/<pid>/status lists for a process,
// each on a line "SigBlk:\t<hex>".
std::map<std::string, unsigned long long> signal_masks(std::istream& status) {
  // The part after "Name:" is read as hex, and stoull skips the tab before it. For example
  // "SigIgn:\t0000000000001000" gives 0x1000. A line with no colon has its whole text as the name,
  // and it matches none of the three.
  std::map<std::string, unsigned long long> masks;
  for (std::string line; std::getline(status, line);) {
    const auto name = line.substr(0, line.find(':'));
    if (name == "SigBlk" || name == "SigIgn" || name == "SigCgt") {
      masks[name] = std::stoull(line.substr(name.size() + 1), nullptr, 16);
    }
  }
  return masks;
}

std::map<std::string, unsigned long long> own_signal_masks() {
  std::ifstream status("/proc/self/status");
  return signal_masks(status);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stop signals with their numbers on Linux.
struct StopSignal {
  std::string name;
  int number;
};
// The numbers give the mask bits read below: signal n is bit n-1, so TERM 15 is 0x4000.
const StopSignal kStopSignals[] = {{"TERM", 15}, {"INT", 2}, {"HUP", 1}};

// A child that sends `signal` to us, its parent, then waits up to half a minute for what comes back.
ChildCommand signalling_child(const StopSignal& signal, const std::string& trap) {
  // The trap text comes before the kill, so the handler is set before the passed-on signal
  // arrives. 300 sleeps of 0.1 s are the half minute, and exit 99 means nothing came back.
  return shell(trap + "kill -" + signal.name +
               " $PPID\n"
               "i=0; while [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done; exit 99");
}

TEST(RunInherited, PassesEachStopSignalOnToTheChildAndGivesItsStatus) {
  TempFolder temp;
  // Taken before any child runs, so the end can check that each change to our handling and mask
  // was undone.
  const auto masks_before = own_signal_masks();
  for (const auto& signal : kStopSignals) {
    // Without the passing on, the signal would end this test process.
    const auto record = temp / (signal.name + ".log");
    // With the trap, the child logs the signal's name and exits with 40 plus its number, for
    // example 55 for TERM.
    const auto trapped = run_inherited(signalling_child(
        signal, "trap 'echo " + signal.name + " > \"" + record.native() + "\"; exit " +
                    std::to_string(40 + signal.number) + "' " + signal.name + "\n"));
    ASSERT_TRUE(trapped.has_value()) << trapped.error();
    ASSERT_EQ(*trapped, 40 + signal.number) << signal.name;
    EXPECT_EQ(read_text(record), signal.name + "\n");

    // Without a trap the signal ends the shell, and the status is 128 plus the number, for example
    // 143 for TERM.
    const auto killed = run_inherited(signalling_child(signal, ""));
    ASSERT_TRUE(killed.has_value()) << killed.error();
    EXPECT_EQ(*killed, 128 + signal.number) << signal.name;
  }
  // The former handling and mask are back: nothing of ours is left caught or blocked.
  EXPECT_EQ(own_signal_masks(), masks_before);
}

TEST(RunInherited, TheChildStartsWithTheStopSignalsUnblockedAndAtTheirDefault) {
  TempFolder temp;
  const auto status = temp / "status";
  const auto done =
      run_inherited(shell("exec cat /proc/self/status > \"" + status.native() + "\""));
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_EQ(*done, 0);
  std::ifstream in(status);
  auto masks = signal_masks(in);
  // All three masks must be present, or the checks below would read zeros that were never parsed.
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_EQ(masks["SigBlk"], 0u);
  for (const auto& signal : kStopSignals) {
    // INT 2 is bit 0x2 and HUP 1 is bit 0x1. A set bit would mean the child inherited an ignore or
    // a handler.
    const auto bit = 1ull << (signal.number - 1);
    EXPECT_EQ(masks["SigIgn"] & bit, 0u) << signal.name;
    EXPECT_EQ(masks["SigCgt"] & bit, 0u) << signal.name;
  }
}

}  // namespace
}  // namespace qlx
