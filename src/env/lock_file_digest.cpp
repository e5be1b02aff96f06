// Choosing the lock file and digesting it.
#include "env/lock_file_digest.h"

#include <string_view>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qlx {

std::string lock_file_digest(const std::filesystem::path& root) {
  // The order sets priority: with both poetry.lock and requirements.txt present, only poetry.lock
  // is digested.
  constexpr std::string_view kCandidates[] = {"poetry.lock", "uv.lock", "requirements.txt",
                                              "requirements-dev.txt"};
  for (const auto name : kCandidates) {
    const auto candidate = join_path(root, name);
    if (qlx::is_regular_file(candidate)) return file_sha256_hex(candidate).value_or("none");
  }
  // This is the same "none" as an unreadable match, so the fingerprint cannot tell a missing lock
  // file from an unreadable one.
  return "none";
}

}  // namespace qlx
