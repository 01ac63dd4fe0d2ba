// The queue trigger: a bounded counter of pending wake-ups for the scheduler-and-queue loop.
// Any thread may send (never blocks; a full trigger drops the wake-up, since one is already
// pending and a pass reads the whole list). Exactly one thread receives. The manager owns the
// sending end for its life; the receiving end goes to the loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>

namespace dz {

inline constexpr std::size_t kQueueTriggerCapacity = 64;

namespace detail {
struct QueueTriggerState;
}

class QueueTriggerSender {
 public:
  explicit QueueTriggerSender(std::shared_ptr<detail::QueueTriggerState> state);
  QueueTriggerSender(QueueTriggerSender&&) noexcept = default;
  QueueTriggerSender& operator=(QueueTriggerSender&&) noexcept;
  QueueTriggerSender(const QueueTriggerSender&) = delete;
  QueueTriggerSender& operator=(const QueueTriggerSender&) = delete;
  ~QueueTriggerSender();  // closes the trigger for the receiver

  // Adds one wake-up; false when the trigger is full or the receiving end is gone.
  bool send() noexcept;

 private:
  void close() noexcept;
  std::shared_ptr<detail::QueueTriggerState> state_;
};

class QueueTriggerReceiver {
 public:
  enum class Wake {
    Message,   // one wake-up was taken
    TimedOut,  // nothing arrived before the deadline
    Stopped,   // the stop token asked to stop
    Closed,    // the sending end is gone and nothing is pending
  };

  explicit QueueTriggerReceiver(std::shared_ptr<detail::QueueTriggerState> state);
  QueueTriggerReceiver(QueueTriggerReceiver&&) noexcept = default;
  QueueTriggerReceiver& operator=(QueueTriggerReceiver&&) noexcept;
  QueueTriggerReceiver(const QueueTriggerReceiver&) = delete;
  QueueTriggerReceiver& operator=(const QueueTriggerReceiver&) = delete;
  ~QueueTriggerReceiver();  // later sends fail

  // Takes one wake-up if one is pending, without waiting.
  bool try_receive();
  // Waits for a wake-up, the deadline or a stop request, whichever comes first.
  Wake wait_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);
  Wake wait_for(std::stop_token stop, std::chrono::steady_clock::duration timeout);
  std::size_t pending() const;

 private:
  void close() noexcept;
  std::shared_ptr<detail::QueueTriggerState> state_;
};

struct QueueTrigger {
  QueueTriggerSender sender;
  QueueTriggerReceiver receiver;
};

QueueTrigger make_queue_trigger(std::size_t capacity = kQueueTriggerCapacity);

}  // namespace dz
