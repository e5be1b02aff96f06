// The file watcher on real temporary folders: what each change reports, folders that appear
// or leave after watching began, single-file roots, missing roots and the stop.
#include "platform/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/channel.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a notice may take to arrive, and how long silence must last to count as none.
constexpr auto kArrival = 5s;
constexpr auto kQuiet = 300ms;

using testing::TempFolder;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

bool is_event(const WatchNotice& notice, WatchEventKind kind, const fs::path& path) {
  if (!notice || notice->kind != kind) return false;
  for (const auto& p : notice->paths) {
    if (p == path) return true;
  }
  return false;
}

bool names(const WatchNotice& notice, const fs::path& path) {
  if (!notice) return false;
  for (const auto& p : notice->paths) {
    if (p == path) return true;
  }
  return false;
}

// A watcher whose handler queues every notice for the test to look at.
class Recorder {
 public:
  Recorder() {
    auto [tx, rx] = make_channel<WatchNotice>();
    notices_.emplace(std::move(rx));
    auto watcher = create_file_watcher([tx = std::move(tx)](const WatchNotice& n) { tx.send(n); });
    if (!watcher) throw std::runtime_error("no watcher: " + watcher.error());
    watcher_ = std::move(*watcher);
  }

  FileWatcher& watcher() { return *watcher_; }
  std::unique_ptr<FileWatcher> take_watcher() { return std::move(watcher_); }
  Receiver<WatchNotice>& notices() { return *notices_; }

  /// True once a notice that `match` accepts arrives, false when none comes in time.
  bool wait_for(const std::function<bool(const WatchNotice&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + kArrival;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      auto [status, notice] = notices_->recv_timeout(deadline - now);
      if (status == RecvStatus::Closed) return false;
      if (notice && match(*notice)) return true;
    }
    return false;
  }

  bool wait_for(WatchEventKind kind, const fs::path& path) {
    return wait_for([&](const WatchNotice& n) { return is_event(n, kind, path); });
  }

  /// True once a notice that `match` accepts arrives while `poke` is repeated every 50 ms,
  /// false when none comes in time.
  bool seen_while(const std::function<void()>& poke,
                  const std::function<bool(const WatchNotice&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + kArrival;
    while (std::chrono::steady_clock::now() < deadline) {
      poke();
      auto [status, notice] = notices_->recv_timeout(50ms);
      while (notice) {
        if (match(*notice)) return true;
        notice = notices_->try_recv();
      }
    }
    return false;
  }

  /// True when no notice that `match` accepts arrives within the quiet time.
  bool stays_quiet(const std::function<bool(const WatchNotice&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + kQuiet;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      auto [status, notice] = notices_->recv_timeout(deadline - now);
      if (notice && match(*notice)) return false;
    }
    return true;
  }

  /// Drops everything queued so far.
  void clear() {
    while (notices_->try_recv()) {
    }
  }

 private:
  std::optional<Receiver<WatchNotice>> notices_;
  std::unique_ptr<FileWatcher> watcher_;
};

TEST(FileWatcher, EachChangeUnderAFolderArrivesWithItsKind) {
  using Kind = WatchEventKind;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> before;
    std::function<void(const fs::path&)> change;
    std::vector<std::pair<Kind, const char*>> expected;
  };
  const Case cases[] = {
      {"create", {}, [](auto& d) { write(d / "a.py", "x"); }, {{Kind::Create, "a.py"}}},
      {"save",
       [](auto& d) { write(d / "a.py", "x"); },
       [](auto& d) { append(d / "a.py", "y"); },
       {{Kind::Modify, "a.py"}}},
      {"permissions",
       [](auto& d) { write(d / "a.py", "x"); },
       [](auto& d) { fs::permissions(d / "a.py", fs::perms::owner_read); },
       {{Kind::Modify, "a.py"}}},
      {"rename: old and new name",
       [](auto& d) { write(d / "a.py", "x"); },
       [](auto& d) { fs::rename(d / "a.py", d / "b.py"); },
       {{Kind::Modify, "a.py"}, {Kind::Modify, "b.py"}}},
      {"delete",
       [](auto& d) { write(d / "a.py", "x"); },
       [](auto& d) { fs::remove(d / "a.py"); },
       {{Kind::Remove, "a.py"}}},
      {"change deep in a tree that existed before",
       [](auto& d) {
         fs::create_directories(d / "x" / "y" / "z");
         write(d / "x" / "y" / "z" / "a.py", "x");
       },
       [](auto& d) { append(d / "x" / "y" / "z" / "a.py", "y"); },
       {{Kind::Modify, "x/y/z/a.py"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    if (c.before) c.before(dir.path());
    Recorder recorder;
    ASSERT_TRUE(recorder.watcher().watch(dir.path()));
    c.change(dir.path());
    for (const auto& [kind, name] : c.expected)
      EXPECT_TRUE(recorder.wait_for(kind, dir.path() / name)) << name;
  }
}

TEST(FileWatcher, ADeletionReportsNoCreationOrModification) {
  TempFolder dir;
  write(dir.path() / "a.py", "x");
  Recorder recorder;
  ASSERT_TRUE(recorder.watcher().watch(dir.path()));
  fs::remove(dir.path() / "a.py");
  ASSERT_TRUE(recorder.wait_for(WatchEventKind::Remove, dir.path() / "a.py"));
  EXPECT_TRUE(recorder.stays_quiet([](const WatchNotice& n) {
    return !n || n->kind == WatchEventKind::Create || n->kind == WatchEventKind::Modify;
  }));
}

TEST(FileWatcher, FoldersCreatedAfterWatchingBeganAreWatchedToo) {
  TempFolder dir;
  Recorder recorder;
  ASSERT_TRUE(recorder.watcher().watch(dir.path()));

  fs::create_directory(dir.path() / "sub");
  ASSERT_TRUE(recorder.wait_for(WatchEventKind::Create, dir.path() / "sub"));
  write(dir.path() / "sub" / "test_new.py", "x");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Create, dir.path() / "sub" / "test_new.py"));

  // A whole tree made at once: the folders below the first come into watch as the watcher
  // catches up, whether it finds them by their own event or while registering the first.
  fs::create_directories(dir.path() / "p" / "q" / "r");
  const fs::path deep = dir.path() / "p" / "q" / "r" / "a.py";
  EXPECT_TRUE(recorder.seen_while([&] { append(deep, "x"); },
                                  [&](const WatchNotice& n) { return names(n, deep); }));
}

TEST(FileWatcher, FoldersMovedInAreWatchedAndFoldersMovedOutAreNot) {
  TempFolder outside;
  TempFolder dir;
  fs::create_directories(outside.path() / "incoming" / "deep");
  fs::create_directories(dir.path() / "leaving");
  write(dir.path() / "leaving" / "a.py", "x");
  Recorder recorder;
  ASSERT_TRUE(recorder.watcher().watch(dir.path()));

  fs::rename(outside.path() / "incoming", dir.path() / "incoming");
  ASSERT_TRUE(recorder.wait_for(WatchEventKind::Modify, dir.path() / "incoming"));
  write(dir.path() / "incoming" / "deep" / "a.py", "x");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Create, dir.path() / "incoming" / "deep" / "a.py"));

  fs::rename(dir.path() / "leaving", outside.path() / "left");
  ASSERT_TRUE(recorder.wait_for(WatchEventKind::Modify, dir.path() / "leaving"));
  recorder.clear();
  append(outside.path() / "left" / "a.py", "y");
  EXPECT_TRUE(recorder.stays_quiet([](const WatchNotice&) { return true; }));

  // Renamed inside the tree: still watched under its new name.
  fs::rename(dir.path() / "incoming", dir.path() / "renamed");
  ASSERT_TRUE(recorder.wait_for(WatchEventKind::Modify, dir.path() / "renamed"));
  append(dir.path() / "renamed" / "deep" / "a.py", "y");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Modify, dir.path() / "renamed" / "deep" / "a.py"));
}

TEST(FileWatcher, ASingleFileRootReportsThatFileOnly) {
  TempFolder dir;
  const fs::path file = dir.path() / "test_one.py";
  write(file, "x");
  write(dir.path() / "sibling.py", "x");
  Recorder recorder;
  ASSERT_TRUE(recorder.watcher().watch(file));

  append(dir.path() / "sibling.py", "y");
  EXPECT_TRUE(recorder.stays_quiet([](const WatchNotice&) { return true; }));

  append(file, "y");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Modify, file));

  // Saved the way many editors do, by renaming a new file over it: still seen, and later
  // saves too.
  write(dir.path() / "test_one.py.tmp", "z");
  fs::rename(dir.path() / "test_one.py.tmp", file);
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Modify, file));
  recorder.clear();
  append(file, "w");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Modify, file));
  EXPECT_TRUE(recorder.stays_quiet([&](const WatchNotice& n) { return !names(n, file); }));
}

TEST(FileWatcher, AMissingRootFailsAndTheOtherRootsAreStillWatched) {
  TempFolder dir;
  Recorder recorder;
  const auto missing = recorder.watcher().watch(dir.path() / "no_such_folder");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  ASSERT_TRUE(recorder.watcher().watch(dir.path()));
  write(dir.path() / "a.py", "x");
  EXPECT_TRUE(recorder.wait_for(WatchEventKind::Create, dir.path() / "a.py"));
}

TEST(FileWatcher, DestructionWhileIdleStopsPromptlyAndReleasesTheHandler) {
  TempFolder dir;
  Recorder recorder;
  ASSERT_TRUE(recorder.watcher().watch(dir.path()));
  auto watcher = recorder.take_watcher();

  std::promise<void> stopped;
  auto done = stopped.get_future();
  std::thread stopper([watcher = std::move(watcher), stopped = std::move(stopped)]() mutable {
    watcher.reset();
    stopped.set_value();
  });
  const bool in_time = done.wait_for(kArrival) == std::future_status::ready;
  if (!in_time) {
    stopper.detach();
    FAIL() << "the watcher did not stop";
  }
  stopper.join();

  // The handler, and with it the only sender, is gone: the channel ends without more notices.
  write(dir.path() / "a.py", "x");
  auto [status, notice] = recorder.notices().recv_timeout(kArrival);
  EXPECT_EQ(status, RecvStatus::Closed);
}

}  // namespace
}  // namespace qlx
