// Pass-cache keys, lookups and writes.
#include "engine/pass_cache.h"

#include <string_view>

#include "platform/digest.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

namespace qlx {

// try_emplace adds an empty FileDigest under the path's native text only when none is kept. A new
// entry is always read, even if its default identity would compare equal to the file's. A kept
// entry is read again only when the file's current identity differs from the one recorded with it.
// The returned reference is the map's own element.
const FileDigest& test_file_digest(TestFileDigests& digests,
                                   const std::filesystem::path& test_file) {
  const auto [kept, added] = digests.try_emplace(test_file.native());
  if (added || !is_digested_file(test_file, kept->second)) {
    kept->second = file_sha256_with_identity(test_file);
  }
  return kept->second;
}

// This compares identities only and never reads content, so a change that leaves the identity
// unchanged goes unnoticed here.
bool is_digested_file(const std::filesystem::path& test_file, const FileDigest& digest) {
  return file_identity(test_file) == digest.identity;
}

// For example, "tests/test_a.py|test_x|<hex digest>|<fingerprint>" hashes to one fixed-length file
// name. Because "none" is not hexadecimal, an unreadable file never shares a key with a readable
// one. A change to the content, the qualname or the fingerprint gives a different entry.
std::filesystem::path pass_cache_entry(const RunEnv& env, const std::filesystem::path& test_file,
                                       const std::string& qualname, const FileDigest& file_digest) {
  std::string key_text = path_to_text(test_file);
  key_text.append("|").append(qualname).append("|");
  key_text.append(file_digest.sha256 ? std::string_view(*file_digest.sha256) : "none");
  key_text.append("|").append(env.fingerprint);
  const auto folder = join_path(join_path(env.root, ".quarnelox_cache"), "test_results");
  return join_path(folder, sha256_hex(key_text) + ".json");
}

// Every read or parse failure counts as a miss, so a damaged entry only costs one more run of the
// test.
bool pass_cache_hit(const std::filesystem::path& entry) {
  const auto text = read_file_text(entry);
  if (!text) return false;
  const auto document = parse_json(*text);
  if (!document || !document->is_object()) return false;
  const auto passed = document->find("passed");
  return passed != document->end() && passed->is_boolean() && passed->get<bool>();
}

// When the folders cannot be made, nothing is written.
void pass_cache_record(const std::filesystem::path& entry) {
  if (!create_folders(entry.parent_path())) return;
  (void)write_file_atomic(entry, R"({"passed":true})");
}

}  // namespace qlx
