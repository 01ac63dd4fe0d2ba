#include "transfer/chunk_task.h"

#include "engine/http_client.h"
#include "transfer/content_range.h"
#include "transfer/retry_loop.h"
#include "transfer/retry_rules.h"
#include "transfer/target_file.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

std::uint64_t difference(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// A chunk asks for the rest of its range and takes nothing but that range (206).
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
  std::string expected() const { return std::to_string(difference(end_ + 1, start_)); }

  bool finished() const override { return counters_.position > end_; }

  HttpRequest request() const override {
    HttpRequest request;
    request.url = context_.run.url;
    request.range = std::to_string(counters_.position) + "-" + std::to_string(end_);
    return request;
  }

  std::optional<Setback> judge_head(const HttpResponseHead& head, Attempt& attempt) override {
    if (head.status != 206) return Setback::Refused;
    // Bytes of another range, or of a file of another size, must not land in this one.
    if (auto value = head.header("Content-Range")) attempt.served = parse_content_range(*value);
    if (!content_range_fits(attempt.served, counters_.position, end_, context_.run.total_bytes)) {
      return Setback::WrongRange;
    }
    return std::nullopt;
  }

  std::optional<Setback> judge_block(std::string_view block) const override {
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

std::optional<std::string> run_chunk_task(const TransferContext& context, const ChunkInfo& chunk,
                                          std::uint64_t chunk_count) {
  TransferHost& host = context.host;
  const std::string& id = context.run.id;
  const std::uint64_t end = chunk.end_byte;

  StreamCounters counters;
  counters.position = chunk.current_byte;
  counters.window_start = host.now();
  ChunkKind kind(context, chunk, counters);

  auto fail = [&](std::string text) -> std::optional<std::string> {
    context.cancel.request_stop();
    return text;
  };
  auto range_done = [&]() -> std::optional<std::string> {
    if (counters.position == end + 1) {
      host.chunk_done(id, chunk.index, counters.position);
      return std::nullopt;
    }
    return fail(kind.label() + " incomplete: received " + kind.received() + " bytes, expected " +
                kind.expected());
  };

  auto opened = context.file.open(false);
  if (!opened) {
    if (context.file.changed()) return fail(opened.error());
    return fail(kind.label() + " cannot open file: " + opened.error());
  }
  const TargetFile file = std::move(*opened);
  const ThrottleHooks throttle = stream_throttle(host, chunk_count, context.cancel.get_token());

  const LoopResult result = run_attempts(context, file, counters, throttle, kind);
  switch (result.end) {
    case LoopEnd::Finished:
    case LoopEnd::Fetched:
      return range_done();
    case LoopEnd::Stopped:
      // The last block may have landed just before the stop won: the range is complete then.
      if (counters.position > end) return range_done();
      host.chunk_progress(id, chunk.index, counters.position, 0.0);
      return std::nullopt;
    case LoopEnd::Failed:
      break;
  }
  return fail(result.failure);
}

}  // namespace dz
