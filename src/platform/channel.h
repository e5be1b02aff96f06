// An unbounded multi-producer, single-consumer channel. The channel closes when the last
// sender is gone; the receiver then drains what is left and sees the end. The receiver takes
// everything queued at once into a batch of its own, and a sender wakes it only when it waits,
// so a busy receiver and its senders seldom meet on the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qlx {

template <typename T>
class Receiver;

namespace channel_detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool receiver_waiting = false;
};

}  // namespace channel_detail

/// The sending end. Copying makes another sender of the same channel; sending never blocks.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  /// Queues `value`; false (and the value dropped) when the receiver is gone.
  bool send(T value) const {
    bool wake = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      wake = state_->receiver_waiting;
    }
    if (wake) state_->ready.notify_one();
    return true;
  }

  /// Gives up this sender now; the channel closes when no sender is left.
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->ready.notify_all();
    state_.reset();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

/// What a receive with a time-out saw.
enum class RecvStatus { Value, Timeout, Closed };

/// The receiving end; one per channel, used by one thread.
template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  /// Blocks for the next value; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (auto value = take_from_batch()) return value;
    std::unique_lock lock(state_->mutex);
    state_->receiver_waiting = true;
    state_->ready.wait(lock, [&] { return has_value_or_end(); });
    state_->receiver_waiting = false;
    return take(lock);
  }

  /// Waits at most `timeout` for the next value.
  template <typename Rep, typename Period>
  std::pair<RecvStatus, std::optional<T>> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (auto value = take_from_batch()) return {RecvStatus::Value, std::move(value)};
    std::unique_lock lock(state_->mutex);
    state_->receiver_waiting = true;
    const bool woke = state_->ready.wait_for(lock, timeout, [&] { return has_value_or_end(); });
    state_->receiver_waiting = false;
    if (!woke) return {RecvStatus::Timeout, std::nullopt};
    auto value = take(lock);
    return {value ? RecvStatus::Value : RecvStatus::Closed, std::move(value)};
  }

  /// The next value if one is already queued.
  std::optional<T> try_recv() {
    if (auto value = take_from_batch()) return value;
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  // Under the lock: a value is queued, or no sender is left.
  bool has_value_or_end() const { return !state_->queue.empty() || state_->senders == 0; }

  std::optional<T> take_from_batch() {
    if (batch_.empty()) return std::nullopt;
    T value = std::move(batch_.front());
    batch_.pop_front();
    return value;
  }

  // Under the lock: moves everything queued into the batch, then takes its first value.
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    batch_.swap(state_->queue);
    return take_from_batch();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
  std::deque<T> batch_;  // taken from the queue, older than anything still in it
};

/// A new channel: one sender (copy it for more) and its receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qlx
