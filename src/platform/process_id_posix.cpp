// The current process's id, from getpid.
#include "platform/process_id.h"

#include <unistd.h>

namespace qlx {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace qlx
