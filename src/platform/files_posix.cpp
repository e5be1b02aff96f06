// The file services that need the POSIX interface: what the effective user may do to a file,
// and atomic writes through a temporary file that only this call can have made, which a stop
// removes while it is not yet in place.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/descriptor_posix.h"
#include "platform/files.h"

namespace qlx {
namespace fs = std::filesystem;
namespace {

// Sixteen hexadecimal digits from the system's random source.
tl::expected<std::string, std::error_code> random_suffix() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    filled += static_cast<std::size_t>(n);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return std::string(text);
}

// The temporary files that atomic writes have made and not yet renamed into place, and whether
// the process is stopping. Never destroyed: worker threads may still write while the process
// runs its exit steps.
struct UnfinishedWrites {
  std::mutex mutex;
  std::set<fs::path> temps;
  bool stopping = false;
};

UnfinishedWrites& unfinished_writes() {
  static UnfinishedWrites* const unfinished = new UnfinishedWrites;
  return *unfinished;
}

// Creates a file that did not exist under an unpredictable name beside `path`: nothing planted
// under that name (a link, a file) is ever opened. The mode is 0666 less the umask, as for any
// new file. The file is made and recorded in one step, so a stop removes it whenever it comes;
// once the process is stopping, none is made.
tl::expected<fs::path, std::error_code> create_temporary_beside(const fs::path& path,
                                                                Descriptor& file) {
  constexpr int kAttempts = 16;
  constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  auto& unfinished = unfinished_writes();
  std::lock_guard lock(unfinished.mutex);
  if (unfinished.stopping) return tl::unexpected(std::make_error_code(std::errc::interrupted));
  std::error_code error = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto suffix = random_suffix();
    if (!suffix) return tl::unexpected(suffix.error());
    fs::path temp = path;
    temp += ".tmp." + *suffix;
    file = Descriptor(::open(temp.c_str(), kCreateNew, 0666));
    if (file.get() >= 0) {
      unfinished.temps.insert(temp);
      return temp;
    }
    error = last_error();
    if (errno != EEXIST) break;
  }
  return tl::unexpected(error);
}

// The temporary file `temp` is in place, or removed.
void forget_temporary(const fs::path& temp) {
  auto& unfinished = unfinished_writes();
  std::lock_guard lock(unfinished.mutex);
  unfinished.temps.erase(temp);
}

tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Fills the open temporary file, closes it and renames it to `path`.
tl::expected<void, std::error_code> fill_and_rename(Descriptor& file, const fs::path& temp,
                                                    const fs::path& path, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::close(file.release()) != 0) return tl::unexpected(last_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return tl::unexpected(last_error());
  return {};
}

}  // namespace

bool is_unwritable_regular_file(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The effective user decides, as for an open: for root a file of mode 0444 is writable.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

tl::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  Descriptor file;
  const auto temp = create_temporary_beside(path, file);
  if (!temp) return tl::unexpected(os_error_text(temp.error()));
  const auto done = fill_and_rename(file, *temp, path, bytes);
  if (!done) ::unlink(temp->c_str());
  forget_temporary(*temp);
  if (!done) return tl::unexpected(os_error_text(done.error()));
  return {};
}

void remove_unfinished_writes() {
  auto& unfinished = unfinished_writes();
  std::lock_guard lock(unfinished.mutex);
  unfinished.stopping = true;
  for (const auto& temp : unfinished.temps) ::unlink(temp.c_str());
  unfinished.temps.clear();
}

}  // namespace qlx
