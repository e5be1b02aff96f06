// One test: the pass-cache lookup, the child, its judgement and the pass-cache write.
#include "engine/single_test.h"

#include <chrono>

#include "engine/answer_file.h"
#include "engine/pass_cache.h"
#include "engine/python_children.h"
#include "engine/test_child_judgement.h"
#include "engine/test_path.h"
#include "platform/files.h"

namespace qlx {
namespace {

// Truncates toward zero, so a run of 2.9 ms counts as 2.
std::uint64_t whole_millis_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The timer includes starting the child. In compat mode `path` is unused and the qualname is the
// pytest node id.
TestResult run_child(const RunEnv& env, const std::string& path, const std::string& qualname) {
  const auto start = std::chrono::steady_clock::now();
  if (env.compat) {
    const auto child = run_captured(pytest_run_command(env, qualname));
    const std::uint64_t elapsed = whole_millis_since(start);
    if (!child) return {qualname, "Failed to run pytest: " + child.error(), elapsed, false, false};
    return judge_pytest_run(*child, qualname, elapsed);
  }
  // The answer file is read before it is removed, and it is removed whether or not it held
  // anything.
  const auto answer = temp_out_json_path("qlx_run");
  const auto child = run_captured(companion_run_command(env, path, qualname, answer));
  const std::uint64_t elapsed = whole_millis_since(start);
  // A child that could not be started gives a failure that carries the start error and the time
  // spent.
  if (!child) return {qualname, "Failed to run test: " + child.error(), elapsed, false, false};
  const auto answer_text = read_file_text(answer);
  (void)remove_file(answer);
  return judge_companion_run(answer_text, *child, qualname, elapsed);
}

}  // namespace

TestResult run_single_test(const RunEnv& env, const std::string& path, const std::string& qualname,
                           TestFileDigests& digests) {
  const auto test_file = resolve_test_path(env, path);
  // The digest is taken before the child runs, so the key names the content as it was when the
  // test started.
  const FileDigest& digest = test_file_digest(digests, test_file);
  const auto entry = pass_cache_entry(env, test_file, qualname, digest);
  // A hit costs no child. It reports zero duration, and its last field is true, where every result
  // from a child sets it false.
  if (pass_cache_hit(entry)) return {qualname, std::nullopt, 0, true, true};
  TestResult result = run_child(env, path, qualname);
  // The key names the content digested; a file written or replaced since may have run instead.
  if (result.passed && is_digested_file(test_file, digest)) pass_cache_record(entry);
  return result;
}

}  // namespace qlx
