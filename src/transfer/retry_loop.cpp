/*
 * Runs one stream's HTTP attempts until they fetch the range, fail, or stop. AttemptLoop::begin()
 * prepares each request. The handler callbacks judge the head and every body block through the
 * StreamKind and write the accepted blocks. finish() turns the outcome into an end or a delay
 * before the next try. run_attempts() drives this with the client's perform() and the host's
 * sleep(). The Attempt and setback_ are reset on each try, while mismatched_, capped_ and the
 * retry count in StreamCounters carry over from one try to the next.
 */
#include "transfer/retry_loop.h"

#include <exception>

#include "transfer/retry_rules.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

bool is_retried(Setback setback) {
  // Setbacks listed here end the loop at once; any other is retried within the retry limit.
  switch (setback) {
    case Setback::Refused:
    case Setback::Overrun:
    case Setback::WriteError:
    case Setback::FileChanged:
    case Setback::Fault:
    case Setback::VersionChanged:
    case Setback::KeptChanging:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::optional<Setback> judge_range(RangeFit fit, Attempt& attempt) {
  switch (fit) {
    case RangeFit::Exact:
      return std::nullopt;
    case RangeFit::Shorter:
      attempt.shorter = true;
      // A capped answer on a reused connection is asked again at once on a fresh one (capped_
      // forces that); on a fresh connection its bytes are taken.
      if (!attempt.request.fresh_connection) return Setback::Shortened;
      return std::nullopt;
    case RangeFit::Wrong:
      break;
  }
  return Setback::WrongRange;
}

AttemptLoop::AttemptLoop(const TransferContext& context, const TargetFile& file,
                         StreamCounters& counters, const ThrottleHooks& throttle, StreamKind& kind)
    : context_(context), file_(file), counters_(counters), throttle_(throttle), kind_(kind) {
  handler_.on_response = [this](const HttpResponseHead& head) {
    attempt_.status = head.status;
    // A busy status ends the attempt without asking the kind to judge the head.
    setback_ = is_busy_status(head.status) ? Setback::Busy : kind_.judge_head(head, attempt_);
    return setback_ ? HttpFlow::Stop : HttpFlow::Continue;
  };
  handler_.on_body = [this](std::string_view block) {
    try {
      // The assignment sets setback_; a block the kind turns down leaves the file untouched.
      if ((setback_ = kind_.judge_block(block))) return HttpFlow::Stop;  // nothing of it written
      // Nor anything past the range the answer itself announced.
      if (const auto& served = attempt_.served;
          served && block.size() > served->last + 1 - counters_.position) {
        setback_ = Setback::WrongRange;
        return HttpFlow::Stop;
      }
      switch (write_block(context_, file_, counters_, throttle_, block, attempt_.problem,
                          [this](double speed) { kind_.report(speed); })) {
        case BlockOutcome::Written:
          return HttpFlow::Continue;
        case BlockOutcome::WriteFailed:
          setback_ = Setback::WriteError;
          return HttpFlow::Stop;
        case BlockOutcome::FileChanged:
          setback_ = Setback::FileChanged;
          return HttpFlow::Stop;
        case BlockOutcome::Stopped:
          // No setback is set; finish() sees the stop through result.stopped().
          return HttpFlow::Stop;  // the run's stop: seen after the request returns
      }
      return HttpFlow::Continue;
    } catch (const std::exception& e) {
      setback_ = Setback::Fault;
      attempt_.problem = e.what();
      return HttpFlow::Stop;
    }
  };
}

std::optional<LoopResult> AttemptLoop::begin() {
  // A finished kind ends the loop before the file is looked at.
  if (kind_.finished()) return LoopResult{LoopEnd::Finished, {}};
  // Nothing more goes into a file that is no longer the run's (cut, replaced or removed).
  if (const Status same = context_.file.check(); !same) {
    return LoopResult{LoopEnd::Failed, same.error()};
  }
  if (context_.cancel.stop_requested()) return LoopResult{LoopEnd::Stopped, {}};
  // Every try starts from an empty Attempt, while mismatched_ and capped_ keep what earlier tries
  // learned.
  attempt_ = Attempt{};
  attempt_.request = kind_.request();
  // After a WrongRange only the very next try uses a fresh connection; once capped_ is set it
  // stays set for the loop's life.
  attempt_.request.fresh_connection = mismatched_ || capped_;
  setback_.reset();
  return std::nullopt;
}

std::variant<LoopResult, std::chrono::nanoseconds> AttemptLoop::setback_end(Setback setback) {
  // These setbacks are asked again at once and do not count against the retry limit.
  if (setback == Setback::Shortened || setback == Setback::Restarted) {
    return std::chrono::nanoseconds(0);
  }
  // Setbacks that are not retried fail without counting. A retried one fails when its count goes
  // above kRetryLimit.
  if (!is_retried(setback) || ++counters_.retries > kRetryLimit) {
    return LoopResult{LoopEnd::Failed, kind_.failure_text(setback, attempt_)};
  }
  return std::chrono::nanoseconds(setback == Setback::Busy
                                      ? busy_delay(counters_.retries, context_.timings)
                                      : backoff_delay(counters_.retries, context_.timings));
}

std::variant<LoopResult, std::chrono::nanoseconds> AttemptLoop::finish(const HttpResult& result) {
  // Recorded before any return, so that the next begin() chooses its connection from them.
  mismatched_ = setback_ == Setback::WrongRange;
  capped_ = capped_ || attempt_.shorter;
  if (setback_) return setback_end(*setback_);
  if (result.stopped()) return LoopResult{LoopEnd::Stopped, {}};
  if (result.failed()) {
    attempt_.error = result.error;
    // A response head means the body broke; no head means the request itself failed.
    return setback_end(result.response ? Setback::BodyBroken : Setback::RequestFailed);
  }
  // A shorter answer that brought all it announced is no failure: the rest is asked for at once
  // (also where the download does not know its size and the answer's length says more is left).
  if (attempt_.shorter && counters_.position == attempt_.served->last + 1) {
    return std::chrono::nanoseconds(0);
  }
  if (kind_.body_complete()) return LoopResult{LoopEnd::Fetched, {}};
  return setback_end(Setback::ShortBody);
}

LoopResult run_attempts(const TransferContext& context, const TargetFile& file,
                        StreamCounters& counters, const ThrottleHooks& throttle, StreamKind& kind) {
  // One stop token serves both perform() and sleep(), so a stop ends the wait as well as the
  // request.
  const std::stop_token stop = context.cancel.get_token();
  AttemptLoop loop(context, file, counters, throttle, kind);
  for (;;) {
    if (auto end = loop.begin()) return std::move(*end);
    const HttpResult result = context.client.perform(loop.request(), loop.handler(), stop);
    auto next = loop.finish(result);
    if (auto* end = std::get_if<LoopResult>(&next)) return std::move(*end);
    // A false sleep() means the stop came during the wait.
    if (!context.host.sleep(stop, std::get<std::chrono::nanoseconds>(next))) {
      return {LoopEnd::Stopped, {}};
    }
  }
}

}  // namespace dz
