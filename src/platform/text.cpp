// UTF-8 decoding, trimming and line splitting on byte strings.
#include "platform/text.h"

#include <cstdint>

namespace qlx {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one.
// `valid_prefix` receives how many bytes form the longest valid beginning of a sequence, so
// that a cut sequence is replaced as one unit.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& valid_prefix) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid_prefix = 0;
  // ASCII bytes are one-byte sequences and leave valid_prefix at 0.
  if (b0 < 0x80) return 1;
  std::size_t need;
  // lo and hi bound only the second byte; the narrowed ranges reject overlong forms (E0 below A0,
  // F0 below 90), surrogates (ED above 9F) and code points above U+10FFFF (F4 above 8F).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and lone continuation bytes start no sequence, so valid_prefix stays 0.
    return 0;
  }
  valid_prefix = 1;
  for (std::size_t k = 1; k < need; ++k) {
    // A sequence cut short by the end of the input fails, and valid_prefix keeps the bytes seen so
    // far.
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Example: E2 82 41 fails at the third byte with valid_prefix 2, so utf8_lossy replaces E2 82
    // with one replacement character and resumes at 41.
    valid_prefix = k + 1;
  }
  return need;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  // 0x7F >> len keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  // Example: for C3 A9, 0xC3 & 0x1F is 3; shifted left by 6 and or'd with 0x29 it gives U+00E9.
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, prefix = 0;
  while (i < bytes.size()) {
    const auto len = sequence_length(bytes, i, prefix);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied whole, without the byte-by-byte rebuild.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0, prefix = 0;
  while (i < bytes.size()) {
    const auto len = sequence_length(bytes, i, prefix);
    if (len == 0) {
      out += kReplacement;
      // Skips the valid beginning of a broken sequence as one unit, or a single byte when there is
      // none, so the loop always moves forward.
      i += prefix == 0 ? 1 : prefix;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, prefix = 0;
  while (begin < text.size()) {
    const auto len = sequence_length(text, begin, prefix);
    // An invalid sequence counts as non-space and stops the trimming at the front.
    if (len == 0 || !is_unicode_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto len = sequence_length(text, start, prefix);
    // The sequence found must end exactly at `end`; otherwise the bytes there are invalid and
    // trimming at the back stops.
    if (len != end - start || !is_unicode_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    auto end = nl;
    // A carriage return is dropped only directly before a line feed. Example: "a\r\nb\r" gives "a"
    // and "b\r".
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::string path_to_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::filesystem::path join_path(const std::filesystem::path& path,
                                const std::filesystem::path& name) {
  // An absolute name replaces the base entirely.
  if (name.is_absolute()) return name;
  const auto& base = path.native();
  if (base.empty()) return name;
  // No second separator is added after a base that already ends in one, so "dir/" and "x" give
  // "dir/x".
  if (base.back() == std::filesystem::path::preferred_separator) return base + name.native();
  return base + std::filesystem::path::preferred_separator + name.native();
}

}  // namespace qlx
