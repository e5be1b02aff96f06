// Answer-file names: their form, the process-wide sequence and their folder.
#include "engine/answer_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_id.h"
#include "platform/temp_dir.h"
#include "test_support/self_child.h"

namespace qlx {
namespace {

using testing::child_variable;
using testing::reported;

// Nanoseconds since the epoch from the system clock, the same unit the names carry. These bracket
// the timestamp embedded in a name.
std::uint64_t unix_nanos_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Run as a child, so these are the first names of a process.
TEST(AnswerFileChild, ReportsFirstNames) {
  // The child prints "@@ key=value" lines, which the parent reads back with reported().
  if (child_variable("QLX_ANSWER_FILE_CHILD").empty()) GTEST_SKIP() << "runs only as a child";
  const auto first = temp_out_json_path("qlx_collect");
  const auto second = temp_out_json_path("qlx_run");
  std::printf("@@ first=%s\n@@ second=%s\n@@ pid=%u\n@@ folder=%s\n", first.c_str(), second.c_str(),
              current_process_id(), private_temp_folder().c_str());
}

// Names have the form prefix_pid_nanos_sequence.json. The sequence is 0 and then 1 even though the
// two prefixes differ, so all prefixes share one counter per process.
TEST(AnswerFile, FirstNamesOfAProcessCarryTheSequenceFromZero) {
  const std::uint64_t before = unix_nanos_now();
  const auto child =
      testing::run_self_test("AnswerFileChild.ReportsFirstNames", {{"QLX_ANSWER_FILE_CHILD", "1"}});
  const std::uint64_t after = unix_nanos_now();
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(child->exit_code, 0) << child->out << child->err;
  const std::string pid = reported(child->out, "pid");
  const std::string folder = reported(child->out, "folder");
  const struct {
    const char* key;
    std::string prefix;
    std::string sequence;
  } cases[] = {{"first", "qlx_collect", "0"}, {"second", "qlx_run", "1"}};
  for (const auto& c : cases) {
    const std::filesystem::path name = reported(child->out, c.key);
    EXPECT_EQ(name.parent_path(), folder) << c.key;
    const std::string file = name.filename();
    const std::string head = c.prefix + "_" + pid + "_";
    const std::string tail = "_" + c.sequence + ".json";
    ASSERT_TRUE(file.starts_with(head) && file.ends_with(tail)) << file;
    // The timestamp is whatever lies between head and tail. For example, "qlx_run_42_1700_1.json"
    // with head "qlx_run_42_" and tail "_1.json" gives "1700".
    const std::string nanos = file.substr(head.size(), file.size() - head.size() - tail.size());
    EXPECT_GE(std::stoull(nanos), before) << file;
    EXPECT_LE(std::stoull(nanos), after) << file;
  }
}

// 8 threads each ask for 500 names. A set of exactly 4000 shows that no two calls returned the
// same name, and the exists check shows that asking for a name creates no file.
TEST(AnswerFile, NamesFromManyThreadsAreDistinctAndCreateNothing) {
  std::vector<std::vector<std::filesystem::path>> names(8);
  std::vector<std::thread> threads;
  for (auto& mine : names) {
    threads.emplace_back([&mine] {
      // Each thread appends only to its own vector, so the threads share nothing that needs a
      // lock.
      for (int i = 0; i < 500; ++i) mine.push_back(temp_out_json_path("qlx_run"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::filesystem::path> distinct;
  for (const auto& mine : names) {
    for (const auto& name : mine) {
      distinct.insert(name);
      EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
  }
  EXPECT_EQ(distinct.size(), 8u * 500u);
}

}  // namespace
}  // namespace qlx
