/*
 * Tests the queue wake-up channel that make_queue_trigger returns as a sender and receiver pair.
 * send queues one wake-up and returns false when 64 are already pending or the receiver is gone.
 * wait_for takes one wake-up, or reports a timeout, a stop request, or a closed sender.
 */
#include "download_manager/queue_trigger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Wake = dz::QueueTriggerReceiver::Wake;

TEST(QueueTrigger, HoldsAtMost64WakeUpsAndDropsTheRest) {
  auto [sender, receiver] = dz::make_queue_trigger();
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(sender.send()) << i;
  // The 65th send is dropped; draining one wake-up makes room again.
  EXPECT_FALSE(sender.send());
  EXPECT_EQ(receiver.pending(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(receiver.try_receive()) << i;
  EXPECT_FALSE(receiver.try_receive());
  EXPECT_TRUE(sender.send());
}

TEST(QueueTrigger, WaitTakesOneWakeUpOrTimesOut) {
  auto [sender, receiver] = dz::make_queue_trigger();
  std::stop_source stop;
  EXPECT_EQ(receiver.wait_for(stop.get_token(), 1ms), Wake::TimedOut);
  sender.send();
  sender.send();
  EXPECT_EQ(receiver.wait_for(stop.get_token(), 1h), Wake::Message);
  EXPECT_EQ(receiver.wait_for(stop.get_token(), 1h), Wake::Message);
  // With nothing pending, a zero timeout returns TimedOut at once.
  EXPECT_EQ(receiver.wait_for(stop.get_token(), 0ms), Wake::TimedOut);
}

TEST(QueueTrigger, ASendFromAnotherThreadWakesTheWaiter) {
  auto [sender, receiver] = dz::make_queue_trigger();
  std::jthread other([&sender] { sender.send(); });
  EXPECT_EQ(receiver.wait_for(std::stop_token{}, 1h), Wake::Message);
}

TEST(QueueTrigger, AStopRequestEndsTheWait) {
  auto trigger = dz::make_queue_trigger();
  std::stop_source stop;
  std::jthread stopper([&stop] { stop.request_stop(); });
  EXPECT_EQ(trigger.receiver.wait_for(stop.get_token(), 1h), Wake::Stopped);
}

TEST(QueueTrigger, EitherEndGoingAwayIsSeenByTheOther) {
  auto first = dz::make_queue_trigger();
  first.sender.send();
  { dz::QueueTriggerSender gone = std::move(first.sender); }
  // A wake-up sent before the sender went away is still delivered before Closed is reported.
  EXPECT_EQ(first.receiver.wait_for(std::stop_token{}, 1h), Wake::Message);
  EXPECT_EQ(first.receiver.wait_for(std::stop_token{}, 1h), Wake::Closed);

  auto second = dz::make_queue_trigger();
  { dz::QueueTriggerReceiver gone = std::move(second.receiver); }
  EXPECT_FALSE(second.sender.send());
}

}  // namespace
