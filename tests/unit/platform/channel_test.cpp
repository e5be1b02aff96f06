/*
 * Exercises a channel whose sender half can be copied across threads and whose receiver gets each
 * sender's values in sending order. recv blocks, and gives nullopt once every sender is released
 * or gone. recv_timeout pairs a status of Value, Timeout or Closed with the value, while try_recv
 * never waits. send reports failure once the receiver has been destroyed.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>
#include <vector>

namespace qlx {
namespace {

TEST(Channel, DeliversEverythingFromManySendersThenCloses) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread holds its own copy of the sender, so the channel stays open until every copy is
    // gone.
    threads.emplace_back([sender = tx, t] {
      for (int i = 0; i < 1000; ++i) sender.send(t * 1000 + i);
    });
  }
  // Releasing the main copy is what lets recv end with nullopt; without it the loop would never
  // stop.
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

TEST(Channel, QueuedValuesComeOutInOrderThroughEveryKindOfReceive) {
  auto [tx, rx] = make_channel<int>();
  for (int i = 0; i < 5; ++i) tx.send(i);
  EXPECT_EQ(rx.recv(), 0);
  tx.send(5);
  EXPECT_EQ(rx.try_recv(), 1);
  // A zero wait still returns a value that is already queued.
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(0)),
            std::make_pair(RecvStatus::Value, std::optional<int>(2)));
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(rx.recv(), i);
  EXPECT_FALSE(rx.try_recv());
  tx.release();
  EXPECT_EQ(rx.recv(), std::nullopt);
}

// A receiver that waits is woken by the send itself: not by its time limit, nor by the end of
// the sender, which lives on until the receiver has each value (a minute at the most).
TEST(Channel, AWaitingReceiverWakesOnASend) {
  auto [tx, rx] = make_channel<int>();
  std::promise<void> received[2];
  std::thread sender(
      [tx = std::move(tx), taken = std::array{received[0].get_future(), received[1].get_future()}] {
        for (int i = 0; i < 2; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the receiver waits by now
          tx.send(i + 1);
          if (taken[i].wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the send of " << i + 1 << " did not wake the waiting receiver";
            return;
          }
        }
      });
  EXPECT_EQ(rx.recv_timeout(std::chrono::minutes(10)),
            std::make_pair(RecvStatus::Value, std::optional<int>(1)));
  received[0].set_value();
  EXPECT_EQ(rx.recv(), 2);
  received[1].set_value();
  EXPECT_EQ(rx.recv(), std::nullopt);
  sender.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto pair = make_channel<int>();
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace qlx
