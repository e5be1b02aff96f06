// A file-system change watcher: roots registered recursively, events delivered to a handler
// on the watcher's own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace qlx {

/// The kinds of change; a rename arrives as Modify.
enum class WatchEventKind { Create, Modify, Remove, Access, Other };

/// One change and the paths it concerns.
struct WatchEvent {
  WatchEventKind kind = WatchEventKind::Other;
  std::vector<std::filesystem::path> paths;
};

/// What the handler receives: an event, or an error of the watcher.
using WatchNotice = tl::expected<WatchEvent, std::string>;

/// Called on the watcher's thread for every notice.
using WatchHandler = std::function<void(const WatchNotice&)>;

/// A running watcher. Destroying it stops its thread.
class FileWatcher {
 public:
  virtual ~FileWatcher() = default;

  /// Registers `root` (a folder with everything below it, folders created later included, or
  /// a single file).
  virtual tl::expected<void, std::string> watch(const std::filesystem::path& root) = 0;
};

/// Starts a watcher that hands every notice to `handler`.
tl::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(WatchHandler handler);

}  // namespace qlx
