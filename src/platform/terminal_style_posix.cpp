// Whether standard output is a terminal, from isatty.
#include "platform/terminal_style.h"

#include <unistd.h>

namespace qlx {

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace qlx
