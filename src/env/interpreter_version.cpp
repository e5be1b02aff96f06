// Asking the interpreter for its version through one captured child.
#include "env/interpreter_version.h"

#include "engine/python_children.h"
#include "platform/process.h"
#include "platform/text.h"

namespace qlx {

std::string probe_interpreter_version(const std::string& interpreter,
                                      const std::filesystem::path& root,
                                      const std::optional<std::string>& pythonpath) {
  const auto child = run_captured(version_probe_command(interpreter, root, pythonpath));
  if (!child || child->exit_code != 0) return "unknown";
  return std::string(trim(utf8_lossy(child->out)));
}

}  // namespace qlx
