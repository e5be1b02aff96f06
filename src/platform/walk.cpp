// Directory walking on std::filesystem::directory_iterator.
#include "platform/walk.h"

#include <system_error>

namespace qlx {
namespace fs = std::filesystem;
namespace {

// The entry's own kind, links not followed, into `entry`; false when it cannot be had. The kind
// that the directory read gave is used when there is one, so most entries cost no status call.
bool own_kind(const fs::directory_entry& found, WalkEntry& entry) {
  std::error_code ec;
  entry.is_symlink = found.is_symlink(ec);
  if (ec) return false;
  if (entry.is_symlink) return true;
  // Not a link: the entry's status is its own.
  entry.is_directory = found.is_directory(ec);
  if (ec) return false;
  if (!entry.is_directory) entry.is_regular_file = found.is_regular_file(ec);
  return !ec;
}

void walk_folder(const fs::path& folder, std::size_t depth, std::size_t max_depth,
                 const std::function<void(const WalkEntry&)>& visit, const WalkFilter& enter) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    WalkEntry entry;
    if (!own_kind(*it, entry)) continue;
    entry.path = it->path();
    entry.depth = depth;
    visit(entry);
    if (entry.is_directory && depth < max_depth && enter(entry))
      walk_folder(entry.path, depth + 1, max_depth, visit, enter);
  }
}

}  // namespace

void walk_tree(const fs::path& start, std::size_t max_depth,
               const std::function<void(const WalkEntry&)>& visit) {
  walk_tree(start, max_depth, visit, [](const WalkEntry&) { return true; });
}

void walk_tree(const fs::path& start, std::size_t max_depth,
               const std::function<void(const WalkEntry&)>& visit, const WalkFilter& enter) {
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
  if (entry.is_directory && max_depth > 0) walk_folder(start, 1, max_depth, visit, enter);
}

}  // namespace qlx
