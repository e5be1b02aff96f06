// The watcher's handler: which notices ask for a run.
#include <gtest/gtest.h>

#include "cli/watch_loop.h"

namespace qlx {
namespace {

// Sends one notice through a fresh channel and drains the receiver with try_recv until it is
// empty, so the count is exactly what on_watch_event sent for that notice.
std::size_t messages_after(const WatchNotice& notice) {
  auto [tx, rx] = make_channel<std::monostate>();
  on_watch_event(tx, notice);
  std::size_t count = 0;
  while (rx.try_recv()) ++count;
  return count;
}

TEST(OnWatchEvent, CreationsAndModificationsAskForOneRunEachAndNothingElseDoes) {
  struct Case {
    const char* what;
    WatchNotice notice;
    std::size_t messages;
  };
  // Create and Modify each ask for one run however many paths they carry, zero included; Remove,
  // Access, Other and a watcher error ask for none.
  const Case cases[] = {
      {"create", WatchEvent{WatchEventKind::Create, {"/p/tests/test_a.py"}}, 1},
      {"modify", WatchEvent{WatchEventKind::Modify, {"/p/tests/test_a.py"}}, 1},
      {"modify of many paths", WatchEvent{WatchEventKind::Modify, {"/p/a", "/p/b"}}, 1},
      {"modify without paths (overflow)", WatchEvent{WatchEventKind::Modify, {}}, 1},
      {"create of any file, not only tests", WatchEvent{WatchEventKind::Create, {"/p/x.txt"}}, 1},
      {"remove", WatchEvent{WatchEventKind::Remove, {"/p/tests/test_a.py"}}, 0},
      {"access", WatchEvent{WatchEventKind::Access, {"/p/tests/test_a.py"}}, 0},
      {"other", WatchEvent{WatchEventKind::Other, {"/p/tests/test_a.py"}}, 0},
      {"error", tl::unexpected(std::string("No space left on device (os error 28)")), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(messages_after(c.notice), c.messages) << c.what;
}

TEST(OnWatchEvent, AFailedSendIsIgnored) {
  auto pair = make_channel<std::monostate>();
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  // The receiver was destroyed in the block above, so this send fails; the test only requires that
  // on_watch_event returns without throwing or crashing.
  on_watch_event(tx, WatchEvent{WatchEventKind::Modify, {"/p/a.py"}});
}

}  // namespace
}  // namespace qlx
