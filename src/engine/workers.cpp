// Worker threads: one per chunk, each sending a result entry per item to the calling thread.
#include "engine/workers.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "engine/single_test.h"
#include "engine/test_path.h"
#include "platform/files.h"

namespace qlx {
namespace {

// An item's member when the item is an object and the member a text; else empty text.
std::string text_member(const Json& item, const char* name) {
  if (!item.is_object()) return {};
  const auto member = item.find(name);
  if (member == item.end() || !member->is_string()) return {};
  return member->get<std::string>();
}

}  // namespace

void run_collected_tests(std::vector<Json> items, std::uint64_t workers, const RunEnv& env,
                         const ResultHandler& on_result) {
  const std::size_t size = chunk_size(items.size(), workers);
  auto chunks = split_into_chunks(std::move(items), size);
  auto channel = make_channel<ResultEntry>();
  Sender<ResultEntry> sender = std::move(channel.first);
  std::vector<std::thread> threads;
  {
    Receiver<ResultEntry> receiver = std::move(channel.second);
    threads = spawn_test_workers(std::move(chunks), sender, env);
    sender.release();
    while (auto entry = receiver.recv()) on_result(std::move(*entry));
  }
  for (auto& thread : threads) thread.join();
}

std::vector<std::thread> spawn_test_workers(std::vector<std::vector<Json>> chunks,
                                            const Sender<ResultEntry>& sender, const RunEnv& env) {
  std::vector<std::thread> threads;
  threads.reserve(chunks.size());
  for (auto& chunk : chunks) {
    try {
      threads.emplace_back(run_worker_tests, sender, std::move(chunk), env);
    } catch (const std::system_error& error) {
      // The workers already started keep running: exit() would tear down static state (the
      // digest library's among it) under their feet, so leave without destructors.
      std::fprintf(stderr, "failed to spawn thread: %s\n", os_error_text(error.code()).c_str());
      std::fflush(nullptr);
      std::quick_exit(101);
    }
  }
  return threads;
}

void run_worker_tests(Sender<ResultEntry> sender, std::vector<Json> items, RunEnv env) {
  try {
    TestFileDigests digests;
    for (const auto& item : items) {
      const std::string path = text_member(item, "path");
      const std::string qualname = text_member(item, "qualname");
      ResultEntry entry{resolve_test_path(env, path),
                        run_single_test(env, path, qualname, digests)};
      sender.send(std::move(entry));
    }
  } catch (const std::exception&) {
    // The chunk's remaining tests go unreported; the sender goes with the thread.
  }
}

}  // namespace qlx
