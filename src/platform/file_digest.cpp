// The SHA-256 of a file's content, read in blocks.
#include "platform/digest.h"
#include "platform/digest_stream.h"
#include "platform/regular_file.h"

namespace qlx {

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  Sha256Stream digest;
  char buffer[8192];
  for (;;) {
    const auto n = read_some(*file, buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    digest.update(std::string_view(buffer, *n));
  }
  return digest.hex();
}

}  // namespace qlx
