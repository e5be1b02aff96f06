// The file watcher on inotify: one watch per folder of each tree, folders that appear later
// registered when they are seen, a single-file root watched through its folder, and a thread
// that reads events until an eventfd wakes it for the stop.
#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/descriptor_posix.h"
#include "platform/files.h"
#include "platform/walk.h"

namespace qlx {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int code) {
  return os_error_text(std::error_code(code, std::generic_category()));
}

// What every folder watch asks for; access is left out.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF |
                                      IN_ONLYDIR;

// One inotify watch: a folder of a watched tree (every entry counts), or the folder of
// single-file roots (only entries of those names count).
struct WatchedFolder {
  fs::path path;
  bool tree = false;
  std::set<std::string> files;
};

// True when `path` is `top` or lies below it, compared name by name.
bool is_within(const fs::path& path, const fs::path& top) {
  return std::mismatch(top.begin(), top.end(), path.begin(), path.end()).first == top.end();
}

std::optional<WatchEventKind> event_kind(std::uint32_t mask) {
  if (mask & IN_Q_OVERFLOW) return WatchEventKind::Modify;
  if (mask & IN_CREATE) return WatchEventKind::Create;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO))
    return WatchEventKind::Modify;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return WatchEventKind::Remove;
  return std::nullopt;
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int inotify, int wake, WatchHandler handler)
      : inotify_(inotify), wake_(wake), handler_(std::move(handler)) {}

  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  ~InotifyWatcher() override {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

  void start() {
    thread_ = std::thread([this] { read_events(); });
  }

  tl::expected<void, std::string> watch(const fs::path& root) override {
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (ec) return tl::unexpected(os_error_text(ec));
    if (fs::is_directory(status)) return add_tree(root, true);
    return add_file(root);
  }

 private:
  // Registers `top` and every folder below it; links below `top` are not followed. Keeps
  // going past a folder that fails and gives the first failure.
  tl::expected<void, std::string> add_tree(const fs::path& top, bool follow_top) {
    tl::expected<void, std::string> result;
    walk_tree(top, SIZE_MAX, [&](const WalkEntry& entry) {
      if (!entry.is_directory) return;
      const bool follow = entry.depth == 0 && follow_top;
      auto added = add_folder(entry.path, follow ? 0 : IN_DONT_FOLLOW);
      if (added) {
        record(*added, entry.path, [](WatchedFolder& folder) { folder.tree = true; });
      } else if (result) {
        result = tl::unexpected(added.error());
      }
    });
    return result;
  }

  tl::expected<void, std::string> add_file(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    auto added = add_folder(folder, 0);
    if (!added) return tl::unexpected(added.error());
    record(*added, folder,
           [&](WatchedFolder& watched) { watched.files.insert(file.filename().native()); });
    return {};
  }

  tl::expected<int, std::string> add_folder(const fs::path& folder, std::uint32_t extra) {
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderMask | extra);
    if (wd < 0) return tl::unexpected(errno_text(errno));
    return wd;
  }

  // Makes or updates the record of `wd` under `path` (a watch follows its folder when the
  // folder moves, so the latest path wins).
  template <typename Update>
  void record(int wd, const fs::path& path, Update update) {
    std::lock_guard lock(mutex_);
    WatchedFolder& folder = folders_[wd];
    folder.path = path;
    update(folder);
  }

  // Drops the watches of `top` and everything below it, as when it leaves the tree.
  void forget_tree(const fs::path& top) {
    std::lock_guard lock(mutex_);
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (is_within(it->second.path, top)) {
        ::inotify_rm_watch(inotify_.get(), it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The folder record of an event, when the event concerns a watched entry.
  std::optional<WatchedFolder> folder_of(const inotify_event& event) {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(event.wd);
    if (it == folders_.end()) return std::nullopt;
    if (event.mask & IN_IGNORED) {
      folders_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }

  void dispatch(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      handler_(WatchEvent{WatchEventKind::Modify, {}});
      return;
    }
    const auto folder = folder_of(event);
    if (!folder) return;
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    if (!folder->tree && !folder->files.count(name)) return;
    const fs::path path = name.empty() ? folder->path : folder->path / name;

    // A folder that enters a tree is registered before its event is handed on, so whatever
    // the handler's side does inside it next is seen.
    if (folder->tree && (event.mask & IN_ISDIR)) {
      if (event.mask & IN_MOVED_FROM) forget_tree(path);
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        auto added = add_tree(path, false);
        if (!added) handler_(tl::unexpected(added.error()));
      }
    }
    if (const auto kind = event_kind(event.mask)) handler_(WatchEvent{*kind, {path}});
  }

  void read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        handler_(tl::unexpected(errno_text(errno)));
        return;
      }
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        handler_(tl::unexpected(errno_text(errno)));
        return;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        dispatch(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  Descriptor inotify_;
  Descriptor wake_;
  WatchHandler handler_;
  std::mutex mutex_;
  std::unordered_map<int, WatchedFolder> folders_;
  std::thread thread_;
};

}  // namespace

tl::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(WatchHandler handler) {
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return tl::unexpected(errno_text(errno));
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int code = errno;
    ::close(inotify);
    return tl::unexpected(errno_text(code));
  }
  auto watcher = std::make_unique<InotifyWatcher>(inotify, wake, std::move(handler));
  try {
    watcher->start();
  } catch (const std::system_error& error) {
    return tl::unexpected(os_error_text(error.code()));
  }
  return watcher;
}

}  // namespace qlx
