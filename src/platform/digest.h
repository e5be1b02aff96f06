// SHA-256 digests as 64 lowercase hexadecimal characters.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qlx {

/// The SHA-256 of `bytes` in lowercase hexadecimal.
std::string sha256_hex(std::string_view bytes);

/// The SHA-256 of the whole file at `path`, read in blocks of 8192 bytes; nothing when the
/// file cannot be opened or a read fails.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

}  // namespace qlx
