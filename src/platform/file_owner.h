// Who owns a file: to tell the user's own files from those that another user may have put in a
// folder that others may write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qlx {

class RegularFile;

/// The id of the user who owns the entry at `path` (links followed); nothing when its status
/// cannot be queried (no such entry, a link to nothing).
std::optional<std::uint32_t> file_owner(const std::filesystem::path& path);

/// The id of the user who owns the entry at `path` itself: a link's own owner, not that of what
/// it leads to; nothing when its status cannot be queried (no such entry).
std::optional<std::uint32_t> entry_owner(const std::filesystem::path& path);

/// The id of the user who owns the open `file`; nothing when its status cannot be queried.
std::optional<std::uint32_t> file_owner(const RegularFile& file);

}  // namespace qlx
