#include "platform/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qlx {
namespace {

TEST(Channel, DeliversEverythingFromManySendersThenCloses) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([sender = tx, t] {
      for (int i = 0; i < 1000; ++i) sender.send(t * 1000 + i);
    });
  }
  tx.release();
  std::vector<int> last(8, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    const int t = *v / 1000;
    EXPECT_GT(*v % 1000, last[t]);  // each sender's values arrive in sending order
    last[t] = *v % 1000;
    ++count;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, 8000);
}

TEST(Channel, TimeoutAndNonBlockingReceive) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(10)).first, RecvStatus::Timeout);
  EXPECT_FALSE(rx.try_recv());
  tx.send(7);
  auto [status, value] = rx.recv_timeout(std::chrono::milliseconds(10));
  EXPECT_EQ(status, RecvStatus::Value);
  EXPECT_EQ(value, 7);
  tx.release();
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(10)).first, RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto pair = make_channel<int>();
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace qlx
