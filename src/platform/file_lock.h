// Advisory file locks shared between processes (and between threads that each take their own).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace qlx {

/// Whether other holders may share the lock.
enum class LockMode { Shared, Exclusive };

/// Why no lock was taken: the file could not be opened (nor created), or it was opened but
/// the lock could not be had.
enum class LockFailure { CannotOpen, NotTaken };

/// A lock that was not taken: the reason and the system's description.
struct LockError {
  LockFailure failure;
  std::string text;
};

/// A held lock; released when destroyed. Move-only.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend tl::expected<FileLock, LockError> lock_file(const std::filesystem::path&, LockMode,
                                                     std::chrono::milliseconds);
  explicit FileLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

/// Opens `path` for reading (creating an empty file when there is none, but no folder; a link
/// is refused) and locks it, waiting at most `patience` for other holders. Fails with
/// `CannotOpen` when the file cannot be opened or created; otherwise with `NotTaken` and the
/// system's description, or "timed out waiting for a lock" when the lock stayed taken.
tl::expected<FileLock, LockError> lock_file(const std::filesystem::path& path, LockMode mode,
                                            std::chrono::milliseconds patience);

}  // namespace qlx
