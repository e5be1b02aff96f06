// UTF-8 text helpers shared by every subsystem: lossy decoding, Unicode trimming, line
// splitting and the text form of paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

/// True when `bytes` is well-formed UTF-8 from its first byte to its last.
bool is_valid_utf8(std::string_view bytes);

/// `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// True for the code points that Unicode gives the White_Space property.
bool is_unicode_white_space(char32_t c);

/// `text` (valid UTF-8) without Unicode white space at either end; nothing inside changes.
std::string_view trim(std::string_view text);

/// True when `text` is empty once trimmed.
bool is_blank(std::string_view text);

/// The lines of `text`: each line feed ends a line and is dropped with a carriage return right
/// before it; a last line without a line feed counts; an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

/// The path as text, with every part that has no Unicode form replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

/// `path` joined with `name`: `name` if it is absolute, else the two with one separator
/// between them (none after an empty path or one that already ends in a separator).
std::filesystem::path join_path(const std::filesystem::path& path,
                                const std::filesystem::path& name);

}  // namespace qlx
