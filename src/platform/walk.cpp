// Directory walking on std::filesystem::directory_iterator.
#include "platform/walk.h"

#include <system_error>

namespace qlx {
namespace fs = std::filesystem;
namespace {

void walk_folder(const fs::path& folder, std::size_t depth, std::size_t max_depth,
                 const std::function<void(const WalkEntry&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const auto status = it->symlink_status(ec);
    if (ec) continue;
    WalkEntry entry;
    entry.path = it->path();
    entry.depth = depth;
    entry.is_directory = fs::is_directory(status);
    entry.is_symlink = fs::is_symlink(status);
    entry.is_regular_file = fs::is_regular_file(status);
    visit(entry);
    if (entry.is_directory && depth < max_depth)
      walk_folder(entry.path, depth + 1, max_depth, visit);
  }
}

}  // namespace

void walk_tree(const fs::path& start, std::size_t max_depth,
               const std::function<void(const WalkEntry&)>& visit) {
  std::error_code ec;
  const auto own = fs::symlink_status(start, ec);
  if (ec || !fs::exists(own)) return;
  WalkEntry entry;
  entry.path = start;
  entry.is_symlink = fs::is_symlink(own);
  const auto target = entry.is_symlink ? fs::status(start, ec) : own;
  entry.is_directory = !ec && fs::is_directory(target);
  entry.is_regular_file = fs::is_regular_file(own);
  visit(entry);
  if (entry.is_directory && max_depth > 0) walk_folder(start, 1, max_depth, visit);
}

}  // namespace qlx
