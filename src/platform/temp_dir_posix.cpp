// The private temporary folder on mkdtemp, removed by exit handlers.
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace qlx {
namespace fs = std::filesystem;
namespace {

// Never destroyed: worker threads may still ask for it while the process runs its exit steps.
const fs::path* made_folder = nullptr;

void remove_made_folder() {
  std::error_code ignored;
  fs::remove_all(*made_folder, ignored);
}

// mkdtemp makes the folder with mode 0700 under a name nobody could have planted.
fs::path make_private_folder() {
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
    made_folder = new fs::path(pattern);
    std::atexit(remove_made_folder);
    std::at_quick_exit(remove_made_folder);
    return *made_folder;
  }
  // A file is never a folder, so nothing can be created below it.
  return "/dev/null/qlx-no-private-folder";
}

}  // namespace

fs::path private_temp_folder() {
  static const fs::path* folder = new fs::path(make_private_folder());
  return *folder;
}

}  // namespace qlx
