// The pass cache: one small file per test that passed, named by the test's key.
#pragma once

#include <filesystem>
#include <string>

#include "env/run_env.h"

namespace qlx {

/// The entry file of the test `qualname` in the resolved file `test_file`: named by the
/// SHA-256 of "{path}|{qualname}|{file digest or none}|{fingerprint}" under
/// `<root>/.quarnelox_cache/test_results`.
std::filesystem::path pass_cache_entry(const RunEnv& env, const std::filesystem::path& test_file,
                                       const std::string& qualname);

/// True when `entry` holds a JSON object whose `passed` is the boolean true; anything else,
/// an unreadable file included, is a miss.
bool pass_cache_hit(const std::filesystem::path& entry);

/// Writes `{"passed":true}` to `entry`, creating its folders; readers never see a part of it.
/// Failures are ignored.
void pass_cache_record(const std::filesystem::path& entry);

}  // namespace qlx
