// The digest of the project's locked dependencies, for the fingerprint.
#pragma once

#include <filesystem>
#include <string>

namespace qlx {

/// The SHA-256 of the first regular file under `root` among "poetry.lock", "uv.lock",
/// "requirements.txt" and "requirements-dev.txt"; "none" when there is none, or when that
/// first one cannot be read (no later candidate is tried then).
std::string lock_file_digest(const std::filesystem::path& root);

}  // namespace qlx
