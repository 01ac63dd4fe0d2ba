/*
 * Downloads one item over one HTTP connection into its target file. Wake-ups travel through one
 * shared state block guarded by a mutex: a bounded count of pending wake-ups plus one liveness
 * flag per end. make_queue_trigger builds that block and gives the same pointer to a sender and a
 * receiver. send raises the count under the lock and wakes the waiter, and each receive takes one
 * off. Closing either end clears its flag. The receiver's close also drops what is pending, and
 * the sender's close wakes the waiter so it can return Closed once nothing is left.
 */
#include "download_manager/queue_trigger.h"

#include <condition_variable>
#include <mutex>

namespace dz {

namespace detail {
struct QueueTriggerState {
  explicit QueueTriggerState(std::size_t cap) : capacity(cap) {}
  const std::size_t capacity;
  std::mutex mutex;
  // The `_any` variant is needed because only it has the wait overloads that take a stop_token.
  std::condition_variable_any arrived;
  // Stays between 0 and capacity, because send refuses once the count reaches capacity.
  std::size_t pending = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

QueueTriggerSender::QueueTriggerSender(std::shared_ptr<detail::QueueTriggerState> state)
    : state_(std::move(state)) {}

QueueTriggerSender& QueueTriggerSender::operator=(QueueTriggerSender&& other) noexcept {
  if (this != &other) {
    // Closing first tells the other end of the old state that this end is gone before the new
    // state is taken; the moved-from object then holds no state, so its destructor does nothing.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

QueueTriggerSender::~QueueTriggerSender() {
  close();
}

void QueueTriggerSender::close() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  // Wakes a waiting receiver so its predicate sees the sender gone and returns without waiting out
  // the deadline.
  state_->arrived.notify_all();
  state_.reset();
}

bool QueueTriggerSender::send() noexcept {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    // Example: with capacity 64 and 64 pending, the wake-up is dropped and send returns false; a
    // capacity of 0 refuses every send.
    if (!state_->receiver_alive || state_->pending >= state_->capacity) return false;
    ++state_->pending;
  }
  state_->arrived.notify_one();
  return true;
}

QueueTriggerReceiver::QueueTriggerReceiver(std::shared_ptr<detail::QueueTriggerState> state)
    : state_(std::move(state)) {}

QueueTriggerReceiver& QueueTriggerReceiver::operator=(QueueTriggerReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

QueueTriggerReceiver::~QueueTriggerReceiver() {
  close();
}

void QueueTriggerReceiver::close() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->pending = 0;
  }
  state_.reset();
}

bool QueueTriggerReceiver::try_receive() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->pending == 0) return false;
  --state_->pending;
  return true;
}

QueueTriggerReceiver::Wake QueueTriggerReceiver::wait_until(
    std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  if (!state_) return Wake::Closed;
  std::unique_lock lock(state_->mutex);
  // The predicate wakes on a closed sender too, and the stop_token overload also returns on a stop
  // request.
  state_->arrived.wait_until(lock, stop, deadline,
                             [this] { return state_->pending > 0 || !state_->sender_alive; });
  // A stop wins even when wake-ups are pending; none is taken in that case.
  if (stop.stop_requested()) return Wake::Stopped;
  // Pending wake-ups are handed out before Closed is reported, so those sent just before the
  // sender closed still arrive.
  if (state_->pending > 0) {
    --state_->pending;
    return Wake::Message;
  }
  return state_->sender_alive ? Wake::TimedOut : Wake::Closed;
}

QueueTriggerReceiver::Wake QueueTriggerReceiver::wait_for(
    std::stop_token stop, std::chrono::steady_clock::duration timeout) {
  return wait_until(std::move(stop), std::chrono::steady_clock::now() + timeout);
}

std::size_t QueueTriggerReceiver::pending() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->pending;
}

QueueTrigger make_queue_trigger(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueTriggerState>(capacity);
  return QueueTrigger{QueueTriggerSender(state), QueueTriggerReceiver(state)};
}

}  // namespace dz
