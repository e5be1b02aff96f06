// Environment detection: the steps from the configuration to the finished RunEnv.
#include "env/environment.h"

#include "config/config_loading.h"
#include "env/fingerprint.h"
#include "env/interpreter_version.h"
#include "env/lock_file_digest.h"
#include "env/project_root.h"
#include "env/pythonpath.h"

namespace qlx {

// Without a configured interpreter or module, "python" and "quarnelox_py" are used.
RunEnv detect_environment(bool compat, const std::string& flags) {
  const PythonConfig python = python_config_or_default(load_project_config());
  RunEnv env;
  env.interpreter = python.interpreter.value_or("python");
  env.module = python.module.value_or("quarnelox_py");
  env.root = find_project_root(start_folder(python.project_path));
  env.pythonpath = assemble_pythonpath(python.pythonpath, env.root);
  FingerprintInputs inputs;
  // The root and PYTHONPATH must be settled first, because the probe child runs in that root with
  // that PYTHONPATH.
  inputs.version = probe_interpreter_version(env.interpreter, env.root, env.pythonpath);
  inputs.deps = lock_file_digest(env.root);
  // The fingerprint takes the assembled PYTHONPATH, so changing the configured entry or which
  // project folders exist changes it.
  inputs.pythonpath = env.pythonpath;
  inputs.compat = compat;
  inputs.flags = flags;
  env.fingerprint = fingerprint_of(inputs);
  env.compat = compat;
  return env;
}

}  // namespace qlx
