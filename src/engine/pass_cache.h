// The pass cache: one small file per test that passed, named by the test's key.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "env/run_env.h"

namespace qlx {

/// The content digests of the test files that one worker's keys have needed so far, by the
/// resolved path's own bytes: 64 hexadecimal characters, or "none" for a file that could not be
/// read. A worker keeps one for its chunk, so each file is read once however many tests it holds.
using TestFileDigests = std::unordered_map<std::filesystem::path::string_type, std::string>;

/// The digest of the resolved file `test_file` as its keys carry it: taken from `digests`, or
/// read (absent when the file cannot be read: "none") and kept there.
const std::string& test_file_digest(TestFileDigests& digests,
                                    const std::filesystem::path& test_file);

/// The entry file of the test `qualname` in the resolved file `test_file`, whose digest is
/// `file_digest`: named by the SHA-256 of "{path}|{qualname}|{file_digest}|{fingerprint}"
/// under `<root>/.quarnelox_cache/test_results`.
std::filesystem::path pass_cache_entry(const RunEnv& env, const std::filesystem::path& test_file,
                                       const std::string& qualname, std::string_view file_digest);

/// True when `entry` holds a JSON object whose `passed` is the boolean true; anything else,
/// an unreadable file included, is a miss.
bool pass_cache_hit(const std::filesystem::path& entry);

/// Writes `{"passed":true}` to `entry`, creating its folders; readers never see a part of it.
/// Failures are ignored.
void pass_cache_record(const std::filesystem::path& entry);

}  // namespace qlx
