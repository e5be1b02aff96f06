// Chunking, and running collections on worker threads through a fake interpreter.
#include "engine/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "test_support/scripted_interpreter.h"
#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::FakeInterpreter;
using testing::TempFolder;

// The chunk size is n divided by the worker count, at least 1, with 0 workers treated as 1. For
// example, 100 items on 8 workers gives size 12, so 8 chunks hold 96 and a ninth holds 4. 17 items
// on 8 workers gives size 2 and 9 chunks, the last with 1.
TEST(Chunking, SizesAndCountsFollowTheWorkerCount) {
  const struct {
    std::size_t n;
    std::uint64_t workers;
    std::size_t size, chunks, last;
  } cases[] = {
      {1, 8, 1, 1, 1},   {3, 8, 1, 3, 1},  {8, 8, 1, 8, 1},    {10, 8, 1, 10, 1},
      {15, 8, 1, 15, 1}, {16, 8, 2, 8, 2}, {17, 8, 2, 9, 1},   {100, 8, 12, 9, 4},
      {7, 1, 7, 1, 7},   {7, 0, 7, 1, 7},  {2, 1000, 1, 2, 1}, {5, 2, 2, 3, 1},
  };
  for (const auto& c : cases) {
    std::vector<Json> items;
    for (std::size_t i = 0; i < c.n; ++i) items.push_back(Json(i));
    const std::size_t size = chunk_size(c.n, c.workers);
    EXPECT_EQ(size, c.size) << c.n << " on " << c.workers;
    // Chunks follow the given size; only the last may be shorter.
    const auto chunks = split_into_chunks(items, size);
    ASSERT_EQ(chunks.size(), c.chunks) << c.n << " on " << c.workers;
    EXPECT_EQ(chunks.back().size(), c.last) << c.n << " on " << c.workers;
    std::vector<Json> joined;
    for (const auto& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(joined, items) << "chunks keep every item in order";
  }
  // An empty list gives no chunks at all.
  EXPECT_TRUE(split_into_chunks({}, chunk_size(0, 8)).empty());
}

// A project whose every test fails through the fake, so no pass is cached and every item runs.
struct Project {
  TempFolder scratch;
  FakeInterpreter python{scratch.path() / "fake"};
  // The root is scratch/project. No test file is written there, so the constructor creates it.
  RunEnv env{python.program(),     "quarnelox_py", scratch.path() / "project",
             std::string(64, 'a'), std::nullopt,   false};
  Project() {
    fs::create_directories(env.root);
    // Exit 1 with stderr "failed" means no pass is cached and each item reaches the fake.
    python.answer({std::nullopt, false, "", "failed", 1});
  }
};

// The items' paths do not exist; qualname q<i> ties each result back to its path.
std::vector<Json> numbered_items(std::size_t n) {
  std::vector<Json> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(Json{{"path", "tests/test_" + std::to_string(i) + ".py"},
                         {"qualname", "q" + std::to_string(i)},
                         {"kind", "pytest"}});
  }
  return items;
}

TEST(RunCollectedTests, EveryItemReportsOnceOnTheCallingThread) {
  const struct {
    std::size_t n;
    std::uint64_t workers;
  } cases[] = {{1, 8}, {10, 8}, {17, 8}, {7, 1}, {5, 0}};
  for (const auto& c : cases) {
    Project project;
    std::vector<ResultEntry> entries;
    bool other_thread = false;
    const auto caller = std::this_thread::get_id();
    // Results from the worker threads must reach the callback only on the calling thread.
    run_collected_tests(numbered_items(c.n), c.workers, project.env, [&](ResultEntry entry) {
      other_thread |= std::this_thread::get_id() != caller;
      entries.push_back(std::move(entry));
    });
    EXPECT_FALSE(other_thread) << c.n << " on " << c.workers;
    ASSERT_EQ(entries.size(), c.n) << c.n << " on " << c.workers;
    EXPECT_EQ(project.python.calls().size(), c.n);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
      // Stripping the "q" gives the item's number, so each entry's path is checked against its own
      // qualname.
      const std::string i = entry.result.name.substr(1);
      EXPECT_EQ(entry.path, project.env.root / ("tests/test_" + i + ".py"));
      EXPECT_EQ(entry.result.error, "failed");
      names.push_back(entry.result.name);
    }
    // With 0 or 1 workers the results come in collected order. With more workers no order is
    // fixed.
    if (c.workers <= 1) {
      std::vector<std::string> in_order;
      for (std::size_t i = 0; i < c.n; ++i) in_order.push_back("q" + std::to_string(i));
      EXPECT_EQ(names, in_order) << "one worker reports in collected order";
    }
    std::sort(names.begin(), names.end());
    // After sorting, std::unique removes nothing, which shows no item reported twice.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "each item once";
  }
}

// Items that are not objects, or whose fields are not strings, run with an empty path and
// qualname. The empty path resolves to the root with a trailing slash. Identical items each run.
TEST(RunCollectedTests, OddItemsRunWithEmptyTextsAndRepeatsRunTwice) {
  Project project;
  const std::vector<Json> items = {
      Json(5),
      Json("text"),
      Json::object(),
      Json{{"path", 3}, {"qualname", {"x"}}},
      Json{{"qualname", "only_name"}},
      Json{{"path", "a.py"}, {"qualname", "dup"}},
      Json{{"path", "a.py"}, {"qualname", "dup"}},
  };
  std::vector<std::pair<std::string, std::string>> seen;
  run_collected_tests(items, 3, project.env, [&](ResultEntry entry) {
    seen.emplace_back(entry.path.native(), entry.result.name);
  });
  const std::string root_slash = project.env.root.native() + "/";
  std::vector<std::pair<std::string, std::string>> expected = {
      {root_slash, ""},
      {root_slash, ""},
      {root_slash, ""},
      {root_slash, ""},
      {root_slash, "only_name"},
      {(project.env.root / "a.py").native(), "dup"},
      {(project.env.root / "a.py").native(), "dup"},
  };
  // Three workers may report in any order, so both lists are compared sorted.
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST(RunWorkerTests, SendsInChunkOrderAndGoesOnWhenNobodyListens) {
  Project project;
  {
    auto [sender, receiver] = make_channel<ResultEntry>();
    // The worker runs its chunk on this thread and sends one entry per item, in chunk order.
    run_worker_tests(std::move(sender), numbered_items(4), project.env);
    std::vector<std::string> names;
    while (auto entry = receiver.try_recv()) names.push_back(entry->result.name);
    EXPECT_EQ(names, (std::vector<std::string>{"q0", "q1", "q2", "q3"}));
    // recv gives nothing once the worker has dropped its moved-in sender.
    EXPECT_EQ(receiver.recv(), std::nullopt) << "the worker let go of its sender";
  }
  auto channel = make_channel<ResultEntry>();
  { auto gone = std::move(channel.second); }
  run_worker_tests(std::move(channel.first), numbered_items(3), project.env);
  // Four calls from the first run and three from the second: a failed send does not stop the
  // items.
  EXPECT_EQ(project.python.calls().size(), 4u + 3u) << "every item ran although sends failed";
}

// Run as a child under a small address-space limit: more threads than fit are asked for.
TEST(RunCollectedTestsChild, SpawnsMoreThreadsThanTheSystemAllows) {
  // Set only by the parent test below, so a normal run skips this test.
  const std::string root = testing::child_variable("QLX_SPAWN_CHILD_ROOT");
  if (root.empty()) GTEST_SKIP() << "runs only as a child of the test below";
  // The interpreter does not exist, so each item fails quickly at start.
  const RunEnv env{root + "/no_such_python", "quarnelox_py", root,
                   std::string(64, 'a'),     std::nullopt,   false};
  // 5000 items on 5000 workers gives a chunk size of 1, so one thread is asked for per item.
  run_collected_tests(numbered_items(5000), 5000, env, [](ResultEntry) {});
}

TEST(RunCollectedTests, AThreadThatCannotStartEndsTheProcessWith101) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
#endif
  TempFolder scratch;
  // The shell caps virtual memory with ulimit -v (in KiB) and then re-executes this binary, found
  // through /proc/self/exe, filtered to the child test. $0 and $1 take the two arguments after the
  // script.
  const ChildCommand command{"/bin/sh",
                             {"-c", "ulimit -v 600000 && exec \"$0\" --gtest_filter=$1",
                              fs::read_symlink("/proc/self/exe").native(),
                              "RunCollectedTestsChild.SpawnsMoreThreadsThanTheSystemAllows"},
                             {{"QLX_SPAWN_CHILD_ROOT", scratch.path().native()}},
                             {}};
  const auto child = run_captured(command);
  ASSERT_TRUE(child) << child.error();
  // The child must end with exit code 101 and report the spawn failure with an OS error number on
  // stderr.
  EXPECT_EQ(child->exit_code, 101) << child->err;
  EXPECT_NE(child->err.find("failed to spawn thread: "), std::string::npos) << child->err;
  EXPECT_NE(child->err.find("(os error "), std::string::npos) << child->err;
}

}  // namespace
}  // namespace qlx
