// The number of logical processors the process may run on.
#pragma once

#include <cstdint>

namespace qlx {

/// The processors this process may run on (its affinity mask), else the hardware count.
std::uint32_t logical_processor_count();

}  // namespace qlx
