// Splitting a path's text into components at the platform's separators.
#include "report/path_components.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace qlx {
namespace {

// On POSIX this is '/', so only '/' separates; where it is '\\', both characters separate, because
// is_separator also checks '/' directly.
constexpr auto kSeparator = std::filesystem::path::preferred_separator;

using Kind = PathComponentKind;
using Component = PathComponent;

bool is_separator(char c) {
  return c == '/' || c == kSeparator;
}

// The components of `text`: a leading separator is the root; empty components and "."
// components after the first are left out.
std::vector<Component> components(std::string_view text) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!text.empty() && is_separator(text[0])) {
    // Only the first separator becomes the root, with end 1; further leading separators leave
    // empty parts that the loop drops, so "//a" gives the root and the name "a" with end 3.
    out.push_back({Kind::Root, text.substr(0, 1), 1});
    i = 1;
  }
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const auto part = text.substr(i, end - i);
    if (part == ".") {
      // A "." is kept only as the very first component. "./a" keeps Current then Name and, since
      // Current sorts before Name, orders before "a"; "a/./b" and "/./b" drop it.
      if (out.empty()) out.push_back({Kind::Current, part, end});
    } else if (part == "..") {
      out.push_back({Kind::Parent, part, end});
    } else if (!part.empty()) {
      out.push_back({Kind::Name, part, end});
    }
    i = end + 1;
  }
  return out;
}

std::strong_ordering compare_components(const Component& a, const Component& b) {
  if (a.kind != b.kind) return a.kind <=> b.kind;
  // Components of the same non-name kind are equal whatever their text, so roots written with
  // different separators match.
  if (a.kind != Kind::Name) return std::strong_ordering::equal;
  return a.text.compare(b.text) <=> 0;
}

bool same_component(const Component& a, const Component& b) {
  return compare_components(a, b) == std::strong_ordering::equal;
}

// `rest` without the separators and "." components at its beginning and end.
std::string_view strip_separators_and_dots(std::string_view rest) {
  // Gives the length to drop at the front: 1 for a separator or for a "." standing alone as a
  // component, else 0, so ".hidden" and ".." stay.
  auto dot_or_separator_at_front = [&] {
    if (rest.empty()) return std::size_t{0};
    if (is_separator(rest[0])) return std::size_t{1};
    if (rest[0] == '.' && (rest.size() == 1 || is_separator(rest[1]))) return std::size_t{1};
    return std::size_t{0};
  };
  while (const auto n = dot_or_separator_at_front()) rest.remove_prefix(n);
  // Trims from the back one character at a time: "a/b/./" loses "/", then ".", then "/", leaving
  // "a/b".
  for (;;) {
    if (!rest.empty() && is_separator(rest.back())) {
      rest.remove_suffix(1);
    } else if (rest == "." ||
               (rest.size() >= 2 && rest.back() == '.' && is_separator(rest[rest.size() - 2]))) {
      rest.remove_suffix(1);
    } else {
      return rest;
    }
  }
}

std::string with_slashes(std::string text) {
  if constexpr (kSeparator != '/') std::replace(text.begin(), text.end(), kSeparator, '/');
  return text;
}

}  // namespace

PathKey path_key(const std::filesystem::path& path) {
  return {components(path.native())};
}

std::strong_ordering compare_path_keys(const PathKey& a, const PathKey& b) {
  return std::lexicographical_compare_three_way(a.parts.begin(), a.parts.end(), b.parts.begin(),
                                                b.parts.end(), compare_components);
}

std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_path_keys(path_key(a), path_key(b));
}

std::string file_name_or_unknown(const std::filesystem::path& path) {
  const auto parts = components(path.native());
  // An empty path, a bare root, a lone ".", a trailing "..", or a last name that is not valid
  // UTF-8 gives "unknown"; "a/b/" gives "b".
  if (parts.empty() || parts.back().kind != Kind::Name || !is_valid_utf8(parts.back().text)) {
    return "unknown";
  }
  return std::string(parts.back().text);
}

std::string document_path(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string_view text = path.native();
  const auto parts = components(text);
  const auto root_parts = components(root.native());
  // Matching is by whole components, so "/p/tests2/x" is not under "/p/tests"; an empty root never
  // matches.
  const bool under_root =
      !root_parts.empty() && root_parts.size() <= parts.size() &&
      std::equal(root_parts.begin(), root_parts.end(), parts.begin(), same_component);
  if (!under_root) return document_path_text(path);
  // The rest starts just past the root's last component in the path's own text: "/p/./t/a.py"
  // under "/p" leaves "/./t/a.py", stripped to "t/a.py"; a path equal to the root gives "".
  const auto rest = strip_separators_and_dots(text.substr(parts[root_parts.size() - 1].end));
  return with_slashes(utf8_lossy(rest));
}

std::string document_path_text(const std::filesystem::path& path) {
  return with_slashes(path_to_text(path));
}

}  // namespace qlx
