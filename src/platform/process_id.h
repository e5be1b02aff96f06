// The current process's id.
#pragma once

#include <cstdint>

namespace qlx {

/// The id of the running process.
std::uint32_t current_process_id();

}  // namespace qlx
