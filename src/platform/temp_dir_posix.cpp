// The private temporary folder on mkdtemp, removed by exit handlers or on a stop.
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace qlx {
namespace fs = std::filesystem;
namespace {

// The folder once made, and whether it is gone for good. Never destroyed: worker threads may
// still ask for the folder while the process runs its exit steps.
struct MadeFolder {
  std::mutex mutex;
  const fs::path* path = nullptr;
  bool removed = false;
};

MadeFolder& made_folder() {
  static MadeFolder* const made = new MadeFolder;
  return *made;
}

// A file is never a folder, so nothing can be created below it.
const char* const kNoFolder = "/dev/null/qlx-no-private-folder";

// mkdtemp makes the folder with mode 0700 under a name nobody could have planted.
fs::path make_private_folder() {
  auto& made = made_folder();
  std::lock_guard lock(made.mutex);
  if (made.removed) return kNoFolder;
  std::vector<std::string> bases;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) bases.emplace_back(tmpdir);
  bases.emplace_back("/tmp");
  for (const auto& base : bases) {
    // Children run in the project root, not in our working folder: a relative TMPDIR would
    // name another folder for them.
    std::error_code ec;
    const fs::path absolute_base = fs::absolute(base, ec);
    if (ec) continue;
    std::string pattern = (absolute_base / "qlx-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) continue;
    made.path = new fs::path(pattern);
    std::atexit(remove_private_temp_folder);
    std::at_quick_exit(remove_private_temp_folder);
    return *made.path;
  }
  return kNoFolder;
}

}  // namespace

fs::path private_temp_folder() {
  static const fs::path* folder = new fs::path(make_private_folder());
  return *folder;
}

void remove_private_temp_folder() {
  auto& made = made_folder();
  std::lock_guard lock(made.mutex);
  made.removed = true;
  if (made.path == nullptr) return;
  std::error_code ignored;
  fs::remove_all(*made.path, ignored);
}

}  // namespace qlx
