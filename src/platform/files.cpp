// File services on std::filesystem, standard streams and regular-file reads.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/regular_file.h"
#include "platform/text.h"

namespace qlx {
namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool is_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

tl::expected<std::string, std::string> read_to_end(const RegularFile& file) {
  // Reads go straight into the content, with room for one byte more than the size at the
  // open: a read of a regular file that returns less than it was asked for has reached the
  // end, so a file that still has that size is read whole by one read. A file that has grown,
  // shrunk or gives no size (those of /proc) is read on until a read returns nothing.
  const std::size_t expected = file.size_at_open();
  std::string content;
  std::size_t filled = 0;
  std::size_t room = expected > 0 ? expected + 1 : 4096;
  for (;;) {
    content.resize(filled + room);
    const auto n = read_some(file, content.data() + filled, room);
    if (!n) return tl::unexpected(os_error_text(n.error()));
    filled += *n;
    if (*n == 0 || (filled == expected && *n < room)) break;
    room = std::max<std::size_t>(filled, 4096);
  }
  content.resize(filled);
  return content;
}

tl::expected<std::string, std::string> as_text(tl::expected<std::string, std::string> bytes) {
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes))
    return tl::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace

tl::expected<std::string, std::string> read_file_bytes(const fs::path& path) {
  auto file = open_regular_file(path);
  if (!file) return tl::unexpected(os_error_text(file.error()));
  return read_to_end(*file);
}

tl::expected<std::string, std::string> read_file_text(const fs::path& path) {
  return as_text(read_file_bytes(path));
}

tl::expected<std::string, std::string> read_file_text(const RegularFile& file) {
  return as_text(read_to_end(file));
}

tl::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return tl::unexpected(os_error_text(last_error()));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return tl::unexpected(os_error_text(last_error()));
  }
  if (std::fclose(file.release()) != 0) return tl::unexpected(os_error_text(last_error()));
  return {};
}

tl::expected<void, std::string> remove_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return tl::unexpected(os_error_text(ec));
  }
  return {};
}

tl::expected<void, std::string> create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return tl::unexpected(os_error_text(ec));
  if (!fs::is_directory(path, ec)) {
    return tl::unexpected(os_error_text(std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

tl::expected<fs::path, std::string> current_folder() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return tl::unexpected(os_error_text(ec));
  return cwd;
}

}  // namespace qlx
