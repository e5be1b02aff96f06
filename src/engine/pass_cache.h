// The pass cache: one small file per test that passed, named by the test's key.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "env/run_env.h"
#include "platform/digest.h"

namespace qlx {

/// The content digests of the test files that one worker's keys have needed so far, by the
/// resolved path's own bytes, each with what its file was when it was read. A worker keeps one
/// for its chunk, so each file is read once however many tests it holds, as long as the file
/// stays the one that was read.
using TestFileDigests = std::unordered_map<std::filesystem::path::string_type, FileDigest>;

/// The digest of the resolved file `test_file` for its keys: the one kept in `digests` while
/// `test_file` is still the file it was taken from (one look at its status), else the file is
/// read anew, with the identity of what was read, and kept there.
const FileDigest& test_file_digest(TestFileDigests& digests,
                                   const std::filesystem::path& test_file);

/// True while the resolved file `test_file` is still the one that `digest` was taken from (one
/// look at its status), so that a test run since then ran the content that the key names.
bool is_digested_file(const std::filesystem::path& test_file, const FileDigest& digest);

/// The entry file of the test `qualname` in the resolved file `test_file`, named by the
/// SHA-256 of "{path}|{qualname}|{digest}|{fingerprint}" under
/// `<root>/.quarnelox_cache/test_results`, where the digest is that of `file_digest`, or "none"
/// when the file could not be read.
std::filesystem::path pass_cache_entry(const RunEnv& env, const std::filesystem::path& test_file,
                                       const std::string& qualname, const FileDigest& file_digest);

/// True when `entry` holds a JSON object whose `passed` is the boolean true; anything else,
/// an unreadable file included, is a miss.
bool pass_cache_hit(const std::filesystem::path& entry);

/// Writes `{"passed":true}` to `entry`, creating its folders; readers never see a part of it.
/// Failures are ignored.
void pass_cache_record(const std::filesystem::path& entry);

}  // namespace qlx
