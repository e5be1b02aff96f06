// Paths as sequences of components: their ordering, their file name, and the document form
// that the run document uses.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

/// What a path component is, in the order `compare_paths` sorts the kinds.
enum class PathComponentKind { Root, Current, Parent, Name };

/// One component of a path's text; `text` points into that text.
struct PathComponent {
  PathComponentKind kind;
  std::string_view text;
  std::size_t end;  ///< offset just past the component in the path's text
};

/// A path split once for repeated ordering. It points into the path's text: the path must
/// outlive it unchanged.
struct PathKey {
  std::vector<PathComponent> parts;
};

/// The key of `path`, split as `compare_paths` splits it.
PathKey path_key(const std::filesystem::path& path);

/// The order of the paths whose keys `a` and `b` are, as `compare_paths` gives it.
std::strong_ordering compare_path_keys(const PathKey& a, const PathKey& b);

/// Orders two paths component by component. Empty components and "." components after the
/// first are ignored; the root sorts before ".", "." before "..", ".." before a name; names
/// compare by their bytes; a path that is the beginning of the other sorts first.
std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

/// The path's last component when it is a name that is valid UTF-8, else "unknown".
std::string file_name_or_unknown(const std::filesystem::path& path);

/// The path as document text: relative to `root` when root's components begin it (without
/// the separators and "." components that lead into or end the rest; the root itself gives
/// ""), else whole; invalid UTF-8 replaced by U+FFFD; separators written as "/".
std::string document_path(const std::filesystem::path& path, const std::filesystem::path& root);

/// The path as document text, not made relative: invalid UTF-8 replaced by U+FFFD and
/// separators written as "/".
std::string document_path_text(const std::filesystem::path& path);

}  // namespace qlx
