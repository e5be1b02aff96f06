// Running a collection on worker threads, each result sent back over one channel.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "engine/test_result.h"
#include "env/run_env.h"
#include "platform/channel.h"
#include "platform/json.h"

namespace qlx {

/// Called on the calling thread for every result, in arrival order.
using ResultHandler = std::function<void(ResultEntry)>;

/// The chunk size for `items` tests on `workers` workers: n / min(n, W), at least 1
/// (W = 0 counts as 1).
std::size_t chunk_size(std::size_t items, std::uint64_t workers);

/// Runs every item on worker threads (one per chunk) and hands each entry to `on_result` on
/// the calling thread as it arrives; returns once every worker has been joined. A thread that
/// cannot be started ends the process with status 101.
void run_collected_tests(const std::vector<Json>& items, std::uint64_t workers, const RunEnv& env,
                         const ResultHandler& on_result);

/// Starts one thread per chunk, each with its own sender, items and environment.
std::vector<std::thread> spawn_test_workers(const std::vector<std::vector<Json>>& chunks,
                                            const Sender<ResultEntry>& sender, const RunEnv& env);

/// The body of one worker: runs its items in order and sends one entry per item.
void run_worker_tests(Sender<ResultEntry> sender, std::vector<Json> items, RunEnv env);

}  // namespace qlx
