// A depth-limited recursive directory walk that never follows links below its start.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace qlx {

/// One entry met by `walk_tree`. Kinds are those of the entry itself, links not followed.
struct WalkEntry {
  std::filesystem::path path;  ///< the start followed by the names below it
  std::size_t depth = 0;       ///< 0 for the start, 1 for an entry directly inside it
  bool is_directory = false;
  bool is_symlink = false;
  bool is_regular_file = false;
};

/// Visits the start (depth 0) and then, depth first and in directory order, every entry down
/// to `max_depth` levels below it. The start is entered when it is a folder or a link to one;
/// links below it are visited but not entered. Entries that cannot be read are skipped.
void walk_tree(const std::filesystem::path& start, std::size_t max_depth,
               const std::function<void(const WalkEntry&)>& visit);

/// Decides, for a folder below the start that the walk has just visited, whether to go into it.
using WalkFilter = std::function<bool(const WalkEntry&)>;

/// `walk_tree` that goes into a folder below the start only when `enter` says so; the start is
/// entered as before. The folder itself is visited either way.
void walk_tree(const std::filesystem::path& start, std::size_t max_depth,
               const std::function<void(const WalkEntry&)>& visit, const WalkFilter& enter);

}  // namespace qlx
