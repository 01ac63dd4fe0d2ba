/*
 * Downloads one chunk's remaining byte range over HTTP range requests into the already existing
 * target file. Busy servers, wrong ranges, network failures and short bodies are retried up to
 * kRetryLimit times, with delays that a stop cuts short. Callbacks on the response head and body
 * record a Verdict, which is acted on after perform() returns. Any failure requests a stop on the
 * run's shared stop source, so sibling chunks end too. The function returns nullopt on completion
 * or stop, otherwise the error text.
 */
#include "download_manager/chunk_task.h"

#include <exception>

#include "download_manager/content_range.h"
#include "download_manager/download_manager.h"
#include "download_manager/retry_rules.h"
#include "download_manager/target_file.h"
#include "engine/http_client.h"

namespace dz {
namespace {

// Why a request was cut short by our own callbacks.
enum class Verdict { None, Busy, NotPartial, WrongRange, Overlong, WriteError, Fault };

// Saturating subtraction: yields 0 instead of wrapping when a < b.
std::uint64_t difference(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

std::optional<std::string> run_chunk_task(const TransferContext& context, const ChunkInfo& chunk,
                                          std::uint64_t chunk_count) {
  DownloadManager& manager = context.manager;
  const DownloadItem& run = context.run;
  const std::string& id = run.id;
  const std::stop_token stop = context.cancel.get_token();
  const TransferTimings& timings = context.timings;
  const std::string label = "Chunk #" + std::to_string(chunk.index + 1);
  // Starts from current_byte rather than start_byte, so a resumed chunk fetches only what is still
  // missing; end is inclusive.
  const std::uint64_t start = chunk.current_byte;
  const std::uint64_t end = chunk.end_byte;

  auto fail = [&](std::string text) -> std::optional<std::string> {
    context.cancel.request_stop();
    return text;
  };
  StreamCounters counters;
  counters.position = start;
  auto received = [&] { return std::to_string(difference(counters.position, start)); };
  auto expected = [&] { return std::to_string(difference(end + 1, start)); };

  auto range_done = [&]() -> std::optional<std::string> {
    // end is inclusive, so the range is complete exactly when position is one past it; for
    // example, range 100-199 is done at position 200.
    if (counters.position == end + 1) {
      manager.mark_chunk_completed(id, chunk.index, counters.position);
      return std::nullopt;
    }
    return fail(label + " incomplete: received " + received() + " bytes, expected " + expected());
  };
  auto stopped = [&]() -> std::optional<std::string> {
    // The last block may have landed just before the stop won: the range is complete then.
    if (counters.position > end) return range_done();
    manager.update_chunk_progress(id, chunk.index, counters.position, 0.0);
    return std::nullopt;
  };

  auto opened = TargetFile::open(run.save_path, TargetFile::Mode::Existing);
  if (!opened) return fail(label + " cannot open file: " + opened.error());
  const TargetFile file = std::move(*opened);
  const ThrottleHooks throttle = stream_throttle(manager, chunk_count, stop);

  for (;;) {
    if (counters.position > end) return range_done();
    if (stop.stop_requested()) return stopped();

    HttpRequest request;
    request.url = run.url;
    // Each attempt asks only for the bytes still missing, so a retry resumes where the last write
    // stopped.
    request.range = std::to_string(counters.position) + "-" + std::to_string(end);

    Verdict verdict = Verdict::None;
    long status = 0;
    std::optional<ContentRange> served;
    std::string problem;
    HttpHandler handler;
    handler.on_response = [&](const HttpResponseHead& head) {
      status = head.status;
      if (is_busy_status(status)) {
        verdict = Verdict::Busy;
        return HttpFlow::Stop;
      }
      // Any other answer, a 200 with the whole file included, ends the chunk, since its body would
      // not begin at this range's position.
      if (status != 206) {
        verdict = Verdict::NotPartial;
        return HttpFlow::Stop;
      }
      // Bytes of another range, or of a file of another size, must not land in this one.
      if (auto value = head.header("Content-Range")) served = parse_content_range(*value);
      if (!content_range_fits(served, counters.position, run.total_bytes)) {
        verdict = Verdict::WrongRange;
        return HttpFlow::Stop;
      }
      return HttpFlow::Continue;
    };
    handler.on_body = [&](std::string_view block) {
      try {
        // The room left is end + 1 - position, and a larger block is rejected whole. For example,
        // end 199 at position 190 leaves 10 bytes, so an 11-byte block stops the request.
        if (block.size() > end + 1 - counters.position) {
          verdict = Verdict::Overlong;  // nothing of this block is written
          return HttpFlow::Stop;
        }
        switch (write_block(context, file, counters, throttle, block, problem, [&](double speed) {
          manager.update_chunk_progress(id, chunk.index, counters.position, speed);
        })) {
          case BlockOutcome::Written:
            return HttpFlow::Continue;
          case BlockOutcome::WriteFailed:
            verdict = Verdict::WriteError;
            return HttpFlow::Stop;
          case BlockOutcome::Stopped:
            return HttpFlow::Stop;  // the run's stop: seen after the request returns
        }
        return HttpFlow::Continue;
      } catch (const std::exception& e) {
        verdict = Verdict::Fault;
        problem = e.what();
        return HttpFlow::Stop;
      }
    };

    const HttpResult result = context.client.perform(request, handler, stop);

    switch (verdict) {
      case Verdict::Busy:
        // One counter serves busy answers, wrong ranges, network failures and short bodies alike,
        // so they share a single limit.
        if (++counters.retries > kRetryLimit) {
          return fail(label + " server error (HTTP " + http_status_text(status) + ") after " +
                      std::to_string(kRetryLimit) + " retries");
        }
        // Busy answers wait by busy_delay and the other retries by backoff_delay; a stop during
        // the wait ends the chunk as stopped, not failed.
        if (!sleep_unless_stopped(stop, busy_delay(counters.retries, timings))) return stopped();
        continue;
      case Verdict::NotPartial:
        return fail(label + " server did not return partial content (HTTP " +
                    http_status_text(status) + ")");
      case Verdict::WrongRange:
        if (++counters.retries > kRetryLimit) {
          return fail(label + " server sent the wrong range after " + std::to_string(kRetryLimit) +
                      " retries: asked for bytes " + request.range + " of " +
                      std::to_string(run.total_bytes) + ", got " + describe_content_range(served));
        }
        if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
        continue;
      case Verdict::Overlong:
        return fail(label + " received more bytes than chunk boundary");
      case Verdict::WriteError:
        return fail(label + " write error: " + problem);
      case Verdict::Fault:
        return fail("Task execution error: " + problem);
      case Verdict::None:
        break;
    }
    // This check comes after the verdicts, so a refusal recorded by a callback wins over the stop
    // it caused by returning HttpFlow::Stop.
    if (result.stopped()) return stopped();

    if (result.failed()) {
      const bool had_body = result.response.has_value();
      if (++counters.retries > kRetryLimit) {
        return fail(label + (had_body ? " network error after " : " request failed after ") +
                    std::to_string(kRetryLimit) + " retries: " + result.error);
      }
      if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
      continue;
    }

    // The body ended.
    if (counters.position > end) return range_done();
    // The body ended before the range was full; the next attempt asks for the rest from the new
    // position.
    if (++counters.retries > kRetryLimit) {
      return fail(label + " premature end of stream: received " + received() + " bytes, expected " +
                  expected());
    }
    if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
  }
}

}  // namespace dz
