/*
 * Drives one chunk of a download. ChunkKind tells the AttemptLoop how to ask for the chunk's
 * remaining byte range, which answers and blocks to accept, and how to word each failure.
 * ChunkTask keeps the chunk's counters, kind, throttle, the run's shared target file and the loop
 * together in one heap State. open() must succeed before loop() is used, since the loop is built
 * there; end() turns the loop's result into nullopt or a failure text, reporting the chunk done or
 * its last position to the host.
 */
#include "transfer/chunk_task.h"

#include "base/errno_text.h"
#include "engine/http_client.h"
#include "transfer/content_range.h"
#include "transfer/resume_validator.h"
#include "transfer/retry_loop.h"
#include "transfer/retry_rules.h"
#include "transfer/target_file.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

// Clamps at zero, so the byte counts in the texts never wrap: position 100 with start 150 gives 0.
std::uint64_t difference(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// A chunk asks for the rest of its range and takes nothing but that range (206), or its start when
// the server caps its answers.
class ChunkKind final : public StreamKind {
 public:
  ChunkKind(const TransferContext& context, const ChunkInfo& chunk, StreamCounters& counters)
      : context_(context),
        chunk_(chunk),
        counters_(counters),
        start_(chunk.current_byte),
        end_(chunk.end_byte),
        label_("Chunk #" + std::to_string(chunk.index + 1)) {}

  const std::string& label() const { return label_; }
  std::string received() const { return std::to_string(difference(counters_.position, start_)); }
  // The range is inclusive: start 0 and end 1023 expect 1024 bytes.
  std::string expected() const { return std::to_string(difference(end_ + 1, start_)); }

  // position is the next byte to write, so end 1023 is finished at position 1024.
  bool finished() const override { return counters_.position > end_; }

  HttpRequest request() const override {
    HttpRequest request;
    request.url = context_.run.url;
    // Asks from the current position, so a retry fetches only what is left: position 512 and end
    // 1023 give "512-1023".
    request.range = std::to_string(counters_.position) + "-" + std::to_string(end_);
    // Empty when the validator knows nothing yet, which judge_head then treats as an unconditional
    // request.
    request.if_range = context_.validator.known().value_or("");
    return request;
  }

  std::optional<Setback> judge_head(const HttpResponseHead& head, Attempt& attempt) override {
    // A whole file in answer to a conditional range: the server's file changed, and every chunk
    // of the run starts over.
    if (head.status == 200 && !attempt.request.if_range.empty() &&
        context_.validator.whole_answer_changed(head)) {
      return Setback::VersionChanged;
    }
    // Any other status, a 200 to an unconditional range included, is refused.
    if (head.status != 206) return Setback::Refused;
    // Bytes of another range, or of a file of another size, must not land in this one.
    if (auto value = head.header("Content-Range")) attempt.served = parse_content_range(*value);
    if (auto setback = judge_range(
            fit_content_range(attempt.served, counters_.position, end_, context_.run.total_bytes),
            attempt)) {
      return setback;
    }
    // Checked only after the range fits, so a wrong range is reported as such first.
    if (context_.validator.judge_part(head) == RunValidator::Verdict::Changed) {
      return Setback::VersionChanged;
    }
    return std::nullopt;
  }

  std::optional<Setback> judge_block(std::string_view block) const override {
    // Bytes left are end_ + 1 - position: at position 1000 with end 1023, a 30-byte block exceeds
    // the 24 left.
    if (block.size() > end_ + 1 - counters_.position) return Setback::Overrun;
    return std::nullopt;
  }

  bool body_complete() const override { return counters_.position > end_; }

  void report(double speed) override {
    context_.host.chunk_progress(context_.run.id, chunk_.index, counters_.position, speed);
  }

  std::string failure_text(Setback setback, const Attempt& attempt) const override {
    const std::string retries = std::to_string(kRetryLimit) + " retries";
    switch (setback) {
      case Setback::Busy:
        return label_ + " server error (HTTP " + http_status_text(attempt.status) + ") after " +
               retries;
      case Setback::Refused:
        return label_ + " server did not return partial content (HTTP " +
               http_status_text(attempt.status) + ")";
      case Setback::WrongRange:
      case Setback::Shortened:
        return label_ + " server sent the wrong range after " + retries + ": asked for bytes " +
               attempt.request.range + " of " + std::to_string(context_.run.total_bytes) +
               ", got " + describe_content_range(attempt.served);
      case Setback::Overrun:
      case Setback::Oversized:
        return label_ + " received more bytes than chunk boundary";
      case Setback::WriteError:
        return label_ + " write error: " + attempt.problem;
      case Setback::FileChanged:
        return attempt.problem;
      case Setback::Restarted:
      case Setback::VersionChanged:
        return label_ + " found that the file changed on the server";
      case Setback::KeptChanging:
        return kept_changing_text();
      case Setback::Fault:
        return "Task execution error: " + attempt.problem;
      case Setback::RequestFailed:
        return label_ + " request failed after " + retries + ": " + attempt.error;
      case Setback::BodyBroken:
        return label_ + " network error after " + retries + ": " + attempt.error;
      case Setback::ShortBody:
        return label_ + " premature end of stream: received " + received() + " bytes, expected " +
               expected();
    }
    return label_ + " failed";
  }

 private:
  const TransferContext& context_;
  const ChunkInfo& chunk_;
  StreamCounters& counters_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  const std::string label_;
};

}  // namespace

// Held behind a pointer so that kind's reference to counters, and the loop's references into this
// State, keep their targets while the task lives.
struct ChunkTask::State {
  State(const TransferContext& run_context, const ChunkInfo& run_chunk, const ThrottleHooks& hooks)
      : context(run_context),
        chunk(run_chunk),
        kind(run_context, run_chunk, counters),
        throttle(hooks) {
    // A resumed chunk continues from its saved byte.
    counters.position = run_chunk.current_byte;
    counters.window_start = run_context.host.now();
  }

  const TransferContext& context;
  const ChunkInfo& chunk;
  StreamCounters counters;
  ChunkKind kind;
  const ThrottleHooks throttle;
  std::shared_ptr<const TargetFile> file;  // the run's, shared with the sibling chunks
  // Built by a successful open(); loop() must not be called before that.
  std::optional<AttemptLoop> loop;

  // The driver ends the download with the text before it stops the siblings.
  std::optional<std::string> fail(std::string text) { return text; }
  std::optional<std::string> range_done() {
    // Only the exact end counts as done: end_byte 1023 needs position 1024; any other position
    // fails as incomplete.
    if (counters.position == chunk.end_byte + 1) {
      context.host.chunk_done(context.run.id, chunk.index, counters.position);
      return std::nullopt;
    }
    return fail(kind.label() + " incomplete: received " + kind.received() + " bytes, expected " +
                kind.expected());
  }
};

ChunkTask::ChunkTask(const TransferContext& context, const ChunkInfo& chunk, ThrottleHooks throttle)
    : state_(std::make_unique<State>(context, chunk, std::move(throttle))) {}

ChunkTask::~ChunkTask() = default;

ChunkTask::Opening ChunkTask::open() {
  State& s = *state_;
  auto opened = s.context.file.open_shared();
  if (!opened) {
    // When the run's file changed, its own error is the failure text, with no retry.
    if (s.context.file.changed()) return {s.fail(opened.error()), std::nullopt};
    // A descriptor shortage is retried after backoff_delay's pause for this retry count, using the
    // same retry counter the loop uses later, up to kRetryLimit.
    if (is_descriptor_shortage(opened.error()) && s.counters.retries < kRetryLimit) {
      ++s.counters.retries;
      return {std::nullopt, backoff_delay(s.counters.retries, s.context.timings)};
    }
    return {s.fail(s.kind.label() + " cannot open file: " + opened.error()), std::nullopt};
  }
  s.file = std::move(*opened);
  // The loop borrows the file, counters, throttle and kind, all owned by this State.
  s.loop.emplace(s.context, *s.file, s.counters, s.throttle, s.kind);
  // No failure and no retry: the driver marks the chunk opened and starts its first attempt.
  return {};
}

AttemptLoop& ChunkTask::loop() {
  return *state_->loop;
}

std::uint64_t ChunkTask::position() const {
  return state_->counters.position;
}

std::optional<std::string> ChunkTask::end(const LoopResult& result) {
  State& s = *state_;
  switch (result.end) {
    case LoopEnd::Finished:
    case LoopEnd::Fetched:
      return s.range_done();
    case LoopEnd::Stopped:
      // The last block may have landed just before the stop won: the range is complete then.
      if (s.counters.position > s.chunk.end_byte) return s.range_done();
      // Speed 0 with the position reached, so the saved position is where the stop found the
      // chunk.
      s.context.host.chunk_progress(s.context.run.id, s.chunk.index, s.counters.position, 0.0);
      return std::nullopt;
    case LoopEnd::Failed:
      break;
  }
  // Failed passes the loop's own failure text on unchanged.
  return s.fail(result.failure);
}

}  // namespace dz
