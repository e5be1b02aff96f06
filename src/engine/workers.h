// Running a collection on worker threads, each result sent back over one channel.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "engine/chunking.h"
#include "engine/test_result.h"
#include "env/run_env.h"
#include "platform/channel.h"
#include "platform/json.h"

namespace qlx {

/// Called on the calling thread for every result, in arrival order.
using ResultHandler = std::function<void(ResultEntry)>;

/// Runs every item on worker threads (one per chunk) and hands each entry to `on_result` on
/// the calling thread as it arrives; returns once every worker has been joined. A thread that
/// cannot be started ends the process with status 101.
void run_collected_tests(std::vector<Json> items, std::uint64_t workers, const RunEnv& env,
                         const ResultHandler& on_result);

/// Starts one thread per chunk, in order, each with its own sender, the chunk moved into it and
/// a copy of `env`. When the system refuses a thread, prints "failed to spawn thread: {}" with its
/// error on standard error and ends the process with status 101.
std::vector<std::thread> spawn_test_workers(std::vector<std::vector<Json>> chunks,
                                            const Sender<ResultEntry>& sender, const RunEnv& env);

/// The body of one worker: runs its items in order and sends one entry per item (a failed send
/// drops it). The worker reads each test file of its chunk once for the pass-cache keys, however
/// many of its tests the file holds, and again only when the file has changed since it was read.
/// An unexpected failure ends the worker early, the items left unreported.
void run_worker_tests(Sender<ResultEntry> sender, std::vector<Json> items, RunEnv env);

}  // namespace qlx
