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

/// A running watcher. Destroying it stops its thread and releases the handler; no notice is
/// delivered after that.
class FileWatcher {
 public:
  virtual ~FileWatcher() = default;

  /// Registers `root`: a folder with everything below it (folders created or moved in later
  /// included; links below it are not followed), or a single file, whose changes, renames
  /// and replacement are seen through its folder. Fails with the system's error text when
  /// `root` does not exist or cannot be watched; a folder below it that cannot be watched is
  /// skipped and its error given once the rest is registered. Callable from any thread.
  virtual tl::expected<void, std::string> watch(const std::filesystem::path& root) = 0;
};

/// Starts a watcher whose thread hands every notice to `handler`: creations as Create;
/// content, metadata and name changes (the old and the new name) and lost events as Modify;
/// deletions as Remove; failures to read events or to watch a new folder as errors. Fails
/// with the system's error text when the watcher or its thread cannot be made.
tl::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(WatchHandler handler);

}  // namespace qlx
