// A temporary folder for one test, removed with everything in it when the test ends, with
// helpers to lay out files, folders and small executable scripts inside it.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace qlx::testing {

/// A fresh, empty folder under the system temporary folder; gone when the object is.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      auto candidate =
          base / ("qlx_test_" + std::to_string(random()) + "_" + std::to_string(counter++));
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::filesystem::canonical(candidate);
        break;
      }
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder's absolute, link-free path.
  const std::filesystem::path& path() const { return path_; }

  /// `relative` under the folder.
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  /// Writes `content` to `relative`, creating the folders above it.
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content = "") const {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return target;
  }

  /// Writes `content` to `relative` and makes it executable.
  std::filesystem::path write_script(const std::filesystem::path& relative,
                                     std::string_view content) const {
    const auto target = write(relative, content);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec);
    return target;
  }

  /// Creates the folder `relative` with its parents.
  std::filesystem::path make_dir(const std::filesystem::path& relative) const {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target);
    return target;
  }

 private:
  std::filesystem::path path_;
};

/// The content of the file at `path`, or an empty text when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The whole content of `file`, or "<missing>" when it cannot be opened.
inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// True when the process runs with the effective user id 0, for which permission bits do not
/// make a file or folder unreadable.
inline bool running_as_root() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Uid:")) {
      std::istringstream fields(line.substr(4));
      std::string real, effective;
      fields >> real >> effective;
      return effective == "0";
    }
  }
  return false;
}

}  // namespace qlx::testing
