// Reading argument lists: help and mcp, the scans over every argument, option values, the
// output mode and test paths.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qlx {
namespace {

using Args = std::vector<std::string>;

/// The expected reading, built by chaining what differs from an empty command line.
struct Want {
  // Starts as a default-built reading; each builder below changes one field of a copy.
  CommandLine line;

  Want help() const {
    return with([](CommandLine& l) { l.help = true; });
  }
  Want mcp() const {
    return with([](CommandLine& l) { l.mcp = true; });
  }
  Want watch() const {
    return with([](CommandLine& l) { l.watch = true; });
  }
  Want compat() const {
    return with([](CommandLine& l) { l.compat = true; });
  }
  Want path(const std::string& p) const {
    return with([&](CommandLine& l) { l.test_paths.push_back(p); });
  }
  Want out_json(const std::string& p) const {
    return with([&](CommandLine& l) { l.options.out_json = p; });
  }
  Want mode(OutputMode m) const {
    return with([&](CommandLine& l) { l.options.mode = m; });
  }

 private:
  template <typename Change>
  Want with(Change change) const {
    // Works on a copy, so shared constants such as kNothing and kHelp stay unchanged however they
    // are chained.
    Want next = *this;
    change(next.line);
    return next;
  }
};

const Want kNothing;

struct Case {
  Args args;  // after the program name
  Want expected;
};

// The program name goes first because parse_command_line reads a whole argument list; arguments
// are shown in brackets so an empty one is visible in a failure.
void check(const Case& c, const std::string& program = "qlx") {
  Args args{program};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string shown;
  for (const auto& arg : args) shown += "[" + arg + "] ";
  EXPECT_EQ(parse_command_line(args), c.expected.line) << shown;
}

const Want kHelp = kNothing.help();

TEST(CommandLine, HelpAndMcp) {
  // Help wins wherever -h or --help appears, even as the value of --out-json or -p and even after
  // mcp; the flags are case-sensitive. mcp counts only as the first argument after the program;
  // elsewhere it is a path.
  const Case cases[] = {
      {{}, kNothing},
      {{"-h"}, kHelp},
      {{"--help"}, kHelp},
      {{"mcp", "-h"}, kHelp},
      {{"-h", "mcp"}, kHelp},
      {{"--out-json", "-h"}, kHelp},
      {{"-p", "--help"}, kHelp},
      {{"tests", "--watch", "--json", "-h"}, kHelp},
      {{"--Help"}, kNothing},
      {{"-H"}, kNothing},
      {{"mcp"}, kNothing.mcp()},
      {{"mcp", "--watch", "--compat", "tests", "--json"}, kNothing.mcp()},
      {{"tests", "mcp"}, kNothing.path("tests").path("mcp")},
      {{"--watch", "mcp"}, kNothing.watch().path("mcp")},
  };
  for (const auto& c : cases) check(c);
}

TEST(CommandLine, ProgramNameTakesPartInTheScans) {
  // Each list's first element is the program name: a help, watch or compat flag there still takes
  // effect, while --json and mcp there do not.
  EXPECT_EQ(parse_command_line({"-h"}), kHelp.line);
  EXPECT_EQ(parse_command_line({"--watch", "tests"}), kNothing.watch().path("tests").line);
  EXPECT_EQ(parse_command_line({"--compat"}), kNothing.compat().line);
  EXPECT_EQ(parse_command_line({"--json"}), kNothing.line);  // not read as an option
  EXPECT_EQ(parse_command_line({"mcp"}), kNothing.line);
  EXPECT_EQ(parse_command_line(Args{}), kNothing.line);
}

TEST(CommandLine, OutputMode) {
  // --quiet sets Normal and beats --verbose in either order, and --json beats both. The last
  // --out-json that has a value wins, a trailing one without a value is ignored, and its value may
  // look like an option.
  const Case cases[] = {
      {{"--quiet"}, kNothing.mode(OutputMode::Normal)},
      {{"--verbose"}, kNothing.mode(OutputMode::Verbose)},
      {{"--json"}, kNothing.mode(OutputMode::Json)},
      {{"--quiet", "--verbose"}, kNothing.mode(OutputMode::Normal)},
      {{"--verbose", "--quiet"}, kNothing.mode(OutputMode::Normal)},
      {{"--verbose", "--json", "--quiet"}, kNothing.mode(OutputMode::Json)},
      {{"--verbose", "--verbose"}, kNothing.mode(OutputMode::Verbose)},
      {{"--out-json", "a.json", "--out-json", "b.json"}, kNothing.out_json("b.json")},
      {{"--out-json", "a.json", "--out-json"}, kNothing.out_json("a.json")},
      {{"--out-json"}, kNothing},
      {{"--out-json", "--verbose"}, kNothing.out_json("--verbose")},
      {{"--out-json", "../out dir/r.json", "--json"},
       kNothing.out_json("../out dir/r.json").mode(OutputMode::Json)},
  };
  for (const auto& c : cases) check(c);
}

TEST(CommandLine, TestPathsAndOptionValues) {
  // An option's value is taken even when it looks like an option: -p --json gives the path
  // "--json" and the mode Normal, while -p --watch and --out-json --compat still set their flags.
  // "-x", "--other", "-", "--", "-wp", "--path=tests" and "quarnelox" add nothing, but "qlx",
  // empty arguments and duplicates are kept as paths.
  const Case cases[] = {
      {{"-p"}, kNothing},
      {{"--path"}, kNothing},
      {{"--path", "-x"}, kNothing.path("-x")},
      {{"-p", "--json"}, kNothing.path("--json").mode(OutputMode::Normal)},
      {{"-p", "--watch"}, kNothing.watch().path("--watch")},
      {{"--out-json", "--compat"}, kNothing.compat().out_json("--compat")},
      {{"-p", ""}, kNothing.path("")},
      {{"-p", "-p", "x"}, kNothing.path("-p").path("x")},
      {{"a", "-p", "b", "c", "--path", "d"}, kNothing.path("a").path("b").path("c").path("d")},
      {{"-x", "--other", "-"}, kNothing},
      {{"--", "tests"}, kNothing.path("tests")},
      {{"-wp", "tests"}, kNothing.path("tests")},
      {{"--path=tests"}, kNothing},
      {{"quarnelox"}, kNothing},
      {{"qlx"}, kNothing.path("qlx")},
      {{"tests", "tests"}, kNothing.path("tests").path("tests")},
      {{""}, kNothing.path("")},
      {{"-w", "--watch", "--compat", "t"}, kNothing.watch().compat().path("t")},
  };
  for (const auto& c : cases) check(c);
}

TEST(CommandLine, InvalidUtf8IsTakenWithReplacementCharacters) {
  // An invalid byte sequence in a path or option value becomes the three bytes of U+FFFD, while
  // valid multi-byte text passes through unchanged.
  const Case cases[] = {
      {{"t\xFF"
        "s"},
       kNothing.path("t\xEF\xBF\xBDs")},
      {{"--out-json", "\xC3"}, kNothing.out_json("\xEF\xBF\xBD")},
      {{"caf\xC3\xA9"}, kNothing.path("caf\xC3\xA9")},
  };
  for (const auto& c : cases) check(c);
  // A program name with an invalid byte is no obstacle to the scans either.
  check({{"-w"}, kNothing.watch()}, "q\x80lx");
}

}  // namespace
}  // namespace qlx
