#include "transfer/retry_loop.h"

#include <exception>

#include "transfer/retry_rules.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

bool is_retried(Setback setback) {
  switch (setback) {
    case Setback::Refused:
    case Setback::Overrun:
    case Setback::WriteError:
    case Setback::FileChanged:
    case Setback::Fault:
      return false;
    default:
      return true;
  }
}

}  // namespace

LoopResult run_attempts(const TransferContext& context, const TargetFile& file,
                        StreamCounters& counters, const ThrottleHooks& throttle, StreamKind& kind) {
  const std::stop_token stop = context.cancel.get_token();

  // nullopt: go on with the next attempt.
  auto setback_end = [&](Setback setback, const Attempt& attempt) -> std::optional<LoopResult> {
    if (!is_retried(setback) || ++counters.retries > kRetryLimit) {
      return LoopResult{LoopEnd::Failed, kind.failure_text(setback, attempt)};
    }
    const auto delay = setback == Setback::Busy ? busy_delay(counters.retries, context.timings)
                                                : backoff_delay(counters.retries, context.timings);
    if (!context.host.sleep(stop, delay)) return LoopResult{LoopEnd::Stopped, {}};
    return std::nullopt;
  };

  // An answer that does not fit the request may be a leftover waiting on a kept connection: the
  // next attempt opens a new one.
  bool mismatched = false;
  for (;;) {
    if (kind.finished()) return {LoopEnd::Finished, {}};
    // Nothing more goes into a file that is no longer the run's (cut, replaced or removed).
    if (const Status same = context.file.check(); !same) return {LoopEnd::Failed, same.error()};
    if (stop.stop_requested()) return {LoopEnd::Stopped, {}};

    Attempt attempt;
    attempt.request = kind.request();
    attempt.request.fresh_connection = mismatched;
    std::optional<Setback> setback;
    HttpHandler handler;
    handler.on_response = [&](const HttpResponseHead& head) {
      attempt.status = head.status;
      setback = is_busy_status(head.status) ? Setback::Busy : kind.judge_head(head, attempt);
      return setback ? HttpFlow::Stop : HttpFlow::Continue;
    };
    handler.on_body = [&](std::string_view block) {
      try {
        if ((setback = kind.judge_block(block))) return HttpFlow::Stop;  // nothing of it written
        switch (write_block(context, file, counters, throttle, block, attempt.problem,
                            [&](double speed) { kind.report(speed); })) {
          case BlockOutcome::Written:
            return HttpFlow::Continue;
          case BlockOutcome::WriteFailed:
            setback = Setback::WriteError;
            return HttpFlow::Stop;
          case BlockOutcome::FileChanged:
            setback = Setback::FileChanged;
            return HttpFlow::Stop;
          case BlockOutcome::Stopped:
            return HttpFlow::Stop;  // the run's stop: seen after the request returns
        }
        return HttpFlow::Continue;
      } catch (const std::exception& e) {
        setback = Setback::Fault;
        attempt.problem = e.what();
        return HttpFlow::Stop;
      }
    };

    const HttpResult result = context.client.perform(attempt.request, handler, stop);

    mismatched = setback == Setback::WrongRange;
    if (setback) {
      if (auto end = setback_end(*setback, attempt)) return std::move(*end);
      continue;
    }
    if (result.stopped()) return {LoopEnd::Stopped, {}};
    if (result.failed()) {
      attempt.error = result.error;
      const Setback failed = result.response ? Setback::BodyBroken : Setback::RequestFailed;
      if (auto end = setback_end(failed, attempt)) return std::move(*end);
      continue;
    }
    if (kind.body_complete()) return {LoopEnd::Fetched, {}};
    if (auto end = setback_end(Setback::ShortBody, attempt)) return std::move(*end);
  }
}

}  // namespace dz
