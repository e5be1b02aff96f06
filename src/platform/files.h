// File services: status tests, whole-file reads and writes, folders, the working directory.
// Errors come back as the system's description, "{message} (os error {code})".
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace qlx {

class RegularFile;

/// "{message} (os error {code})" for an operating-system error.
std::string os_error_text(const std::error_code& error);

/// True when something exists at `path` (links followed); false on any error.
bool path_exists(const std::filesystem::path& path);

/// True when `path` exists and is not a directory (links followed); false on any error.
bool is_regular_file(const std::filesystem::path& path);

/// True when `path` is a directory (links followed); false on any error.
bool is_directory(const std::filesystem::path& path);

/// True when `path` itself (a link is not followed) is a regular file that the effective user
/// of this process may not write; false when it may, and on any other error.
bool is_unwritable_regular_file(const std::filesystem::path& path);

/// The whole content of the file at `path`, as bytes. Anything but a regular file (a named
/// pipe, a device, a socket) is refused without being opened.
tl::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

/// The whole content of the file at `path`; an error when it is not valid UTF-8.
tl::expected<std::string, std::string> read_file_text(const std::filesystem::path& path);

/// The rest of the content of the open `file`, to its end; an error when it is not valid UTF-8.
tl::expected<std::string, std::string> read_file_text(const RegularFile& file);

/// Creates or truncates the file at `path` and writes `bytes` to it.
tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                           std::string_view bytes);

/// Writes `bytes` to a file that it creates beside `path` under an unpredictable name (never
/// opening anything already there, a link included; mode 0666 less the umask) and renames it
/// into place, so a reader sees the old content or the new one, never a part. A failed write
/// leaves no temporary file behind.
tl::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                  std::string_view bytes);

/// Removes the temporary file of every write_file_atomic under way, for a process that is about
/// to end by a signal, which runs no exit handler: a write that has not renamed its file into
/// place leaves nothing, and one that has leaves the whole new content. From then on
/// write_file_atomic fails without creating a file. Safe to call from any thread.
void remove_unfinished_writes();

/// Deletes the file at `path`.
tl::expected<void, std::string> remove_file(const std::filesystem::path& path);

/// Creates `path` and every missing folder above it; an existing folder is no error.
tl::expected<void, std::string> create_folders(const std::filesystem::path& path);

/// The process's working directory as an absolute path.
tl::expected<std::filesystem::path, std::string> current_folder();

}  // namespace qlx
