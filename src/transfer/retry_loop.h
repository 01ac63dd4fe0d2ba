// The attempt-and-retry loop both stream kinds share: ask, judge the answer's head, write the body
// through write_block(), and after a setback either retry (after the busy wait or the back-off of
// retry_rules.h, counted on the stream's one retry counter) or give up. What a kind asks for, which
// answers it takes, when it is done and every failure text stay with the kind (StreamKind). A
// server that caps its answers (the asked start, an earlier end, an honest Content-Range) sets
// nothing back: once such an answer brought all it announced, the rest is asked for at once and no
// retry is counted.
// AttemptLoop is the loop as steps, for a driver that sends the requests of several streams from
// one thread (the chunks of a run); run_attempts() is the whole loop on the calling thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/http_client.h"
#include "transfer/content_range.h"
#include "transfer/transfer_stream.h"

namespace dz {

// Why an attempt did not bring the rest of the stream.
enum class Setback {
  Busy,            // 429 or 5xx: retried after the busy wait
  Refused,         // a status the kind cannot use: fails at once
  WrongRange,      // the answer is not the asked range of this file: retried, on a new connection
  Restarted,       // the single stream starts the file over (another version): asked again at once
  VersionChanged,  // a chunk saw another version of the file: fails at once, the run starts over
  KeptChanging,    // the single stream saw another version once more than it may start over:
                   // fails at once
  Shortened,       // a shorter range on a kept connection, where it may be the leftover answer to
                   // another request: asked again at once on a new connection, not counted
  Overrun,         // a block reaches past what the stream may write: fails at once
  Oversized,       // a block reaches past the announced size: retried
  WriteError,      // writing failed: fails at once
  FileChanged,     // the run's file was changed underneath it: fails at once
  Fault,           // an exception in the body's handling: fails at once
  RequestFailed,   // no answer at all: retried
  BodyBroken,      // the answer began but its body broke off: retried
  ShortBody,       // the body ended cleanly before the end: retried
};

// What one attempt saw, for the kind's failure texts.
struct Attempt {
  HttpRequest request;
  long status = 0;
  std::optional<ContentRange> served;  // the answer's Content-Range, when the kind parsed one
  bool shorter = false;                // `served` ends before the asked end
  std::string problem;                 // the write error's, the file change's or the fault's text
  std::string error;                   // the request's own error
};

// The part of a stream that differs between the single stream and a chunk.
class StreamKind {
 public:
  virtual ~StreamKind() = default;
  // Before every attempt: true when nothing is left to fetch.
  virtual bool finished() const = 0;
  virtual HttpRequest request() const = 0;
  // A head that is not busy: nullopt takes its body, a setback stops the request.
  virtual std::optional<Setback> judge_head(const HttpResponseHead& head, Attempt& attempt) = 0;
  // A body block before any of it is written: nullopt writes it, a setback stops the request.
  virtual std::optional<Setback> judge_block(std::string_view block) const = 0;
  // After a body that ended cleanly: true when everything asked for is written.
  virtual bool body_complete() const = 0;
  // A progress window's speed; the counters hold the new position.
  virtual void report(double speed) = 0;
  // The text the stream fails with: at once, or once the retries of a retried setback are used up.
  virtual std::string failure_text(Setback setback, const Attempt& attempt) const = 0;
};

// A kind's judgement of a 206 answer's range (fit_content_range): nullopt writes its body. A
// shorter range is taken only from a new connection, which cannot hold another request's answer.
std::optional<Setback> judge_range(RangeFit fit, Attempt& attempt);

enum class LoopEnd {
  Finished,  // nothing was left to fetch before an attempt
  Fetched,   // a body ended cleanly with everything asked for
  Stopped,   // the run's stop was requested
  Failed,    // see the failure text
};

struct LoopResult {
  LoopEnd end;
  std::string failure;
};

// One stream's loop, one attempt at a time: begin() readies the next request (or ends the loop),
// the driver sends request() with handler(), and finish() judges what came of it. The handler
// refers to the loop, which therefore stays where it was made.
class AttemptLoop {
 public:
  AttemptLoop(const TransferContext& context, const TargetFile& file, StreamCounters& counters,
              const ThrottleHooks& throttle, StreamKind& kind);
  AttemptLoop(const AttemptLoop&) = delete;
  AttemptLoop& operator=(const AttemptLoop&) = delete;

  // Before an attempt: the loop's end, or nullopt when request() and handler() are ready.
  std::optional<LoopResult> begin();
  const HttpRequest& request() const { return attempt_.request; }
  const HttpHandler& handler() const { return handler_; }
  // After the request returned: the loop's end, or the wait before the next begin().
  std::variant<LoopResult, std::chrono::nanoseconds> finish(const HttpResult& result);

 private:
  std::variant<LoopResult, std::chrono::nanoseconds> setback_end(Setback setback);

  const TransferContext& context_;
  const TargetFile& file_;
  StreamCounters& counters_;
  const ThrottleHooks& throttle_;
  StreamKind& kind_;
  HttpHandler handler_;
  Attempt attempt_;
  std::optional<Setback> setback_;
  // An answer that does not fit the request may be a leftover waiting on a kept connection: the
  // next attempt opens a new one.
  bool mismatched_ = false;
  // The server caps its answers: every later attempt of the stream opens a new connection, so
  // that each shorter answer can be taken.
  bool capped_ = false;
};

// The whole loop on the calling thread, waiting out the pauses between attempts.
LoopResult run_attempts(const TransferContext& context, const TargetFile& file,
                        StreamCounters& counters, const ThrottleHooks& throttle, StreamKind& kind);

}  // namespace dz
