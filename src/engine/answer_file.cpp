// Answer-file names: prefix, process id, wall-clock nanoseconds and a process-wide sequence.
#include "engine/answer_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/process_id.h"
#include "platform/temp_dir.h"
#include "platform/text.h"

namespace qlx {
namespace {

std::atomic<std::uint64_t> next_sequence{0};

// Nanoseconds since the Unix epoch, 0 when the clock reads earlier.
std::string unix_nanos_text() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return std::to_string(nanos < 0 ? 0 : nanos);
}

}  // namespace

std::filesystem::path temp_out_json_path(std::string_view prefix) {
  const std::uint64_t sequence = next_sequence.fetch_add(1);
  std::string name(prefix);
  name += "_" + std::to_string(current_process_id()) + "_" + unix_nanos_text() + "_" +
          std::to_string(sequence) + ".json";
  return join_path(private_temp_folder(), name);
}

}  // namespace qlx
