// The configuration file, through the loader qlx uses: any bytes give a configuration (the
// file's, or the built-in defaults), never a crash or an escaping exception.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config_loading.h"
#include "fuzz_check.h"

namespace {

std::string* scratch_folder = nullptr;

void remove_scratch_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(*scratch_folder, ignored);
}

// One scratch file per fuzzing process, rewritten for each input; in memory when /dev/shm is
// there, since a disk-backed file slows every input down.
const std::string& scratch_file() {
  static const std::string path = [] {
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/qlx-fuzz-config-XXXXXX"
                                                         : "/tmp/qlx-fuzz-config-XXXXXX";
    fuzz_require(::mkdtemp(folder.data()) != nullptr, "a scratch folder can be made");
    scratch_folder = new std::string(folder);
    std::atexit(remove_scratch_folder);
    return folder + "/quarn_config.toml";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_file();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  fuzz_require(file != nullptr, "the scratch file can be written");
  fuzz_require(std::fwrite(data, 1, size, file) == size, "the scratch file takes the input");
  std::fclose(file);
  const qlx::QuarnConfig config = qlx::load_config(path);
  const qlx::PythonConfig python = qlx::python_config_or_default(config);
  fuzz_require(!config.python || python.test_paths == config.python->test_paths,
               "the python section is copied whole");
  return 0;
}
