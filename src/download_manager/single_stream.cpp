/*
 * It resumes from the first chunk's stored current_byte when the file is still on disk. Each loop
 * round sends one request, ranged from the current position once bytes exist. The response and
 * body callbacks record a Verdict and stop the transfer when the status, Content-Range or size is
 * wrong, or when a write fails. After perform returns, the verdict picks between a delayed retry
 * and failure; with no verdict, stop, network error and body end are handled in turn. Each exit
 * marks the item failed or completed, or saves the position and returns Stopped.
 */
#include "download_manager/single_stream.h"

#include <sys/stat.h>

#include <exception>
#include <string>

#include "download_manager/content_range.h"
#include "download_manager/download_manager.h"
#include "download_manager/retry_rules.h"
#include "download_manager/target_file.h"
#include "engine/http_client.h"

namespace dz {
namespace {

bool path_exists(const std::string& path) {
  struct stat info {};
  // Any stat failure counts as the file being absent.
  return ::stat(path.c_str(), &info) == 0;
}

std::uint64_t stored_position(DownloadManager& manager, const std::string& id) {
  return manager.read_list([&](const std::vector<DownloadItem>& items) -> std::uint64_t {
    for (const auto& item : items) {
      // Only the first chunk's current_byte is read; an unknown id or an empty chunk list gives 0,
      // a fresh start.
      if (item.id == id) return item.chunks.empty() ? 0 : item.chunks.front().current_byte;
    }
    return 0;
  });
}

// Why a request was cut short by our own callbacks.
enum class Verdict { None, Busy, BadStatus, WrongRange, Oversized, WriteError, Fault };

}  // namespace

StreamEnd run_single_stream(const TransferContext& context) {
  DownloadManager& manager = context.manager;
  const DownloadItem& run = context.run;
  const std::string& id = run.id;
  const std::stop_token stop = context.cancel.get_token();
  const TransferTimings& timings = context.timings;

  auto fail = [&](const std::string& text) {
    manager.mark_failed(id, text);
    return StreamEnd::Finished;
  };

  const std::uint64_t resume = stored_position(manager, id);
  // Example: a stored 5000 whose file was deleted gives resuming false, so the file is opened in
  // Truncate mode and counting starts at 0.
  const bool resuming = resume > 0 && path_exists(run.save_path);
  auto opened = TargetFile::open(run.save_path,
                                 resuming ? TargetFile::Mode::Create : TargetFile::Mode::Truncate);
  if (!opened) return fail("Cannot open file: " + opened.error());
  const TargetFile file = std::move(*opened);

  StreamCounters counters;
  counters.position = resuming ? resume : 0;
  const ThrottleHooks throttle = stream_throttle(manager, 1, stop);

  auto stopped = [&] {
    manager.update_single_progress(id, counters.position, 0.0);
    return StreamEnd::Stopped;
  };

  for (;;) {
    // A total of 0 means the size is unknown and skips this check. Example: total 1000 and a
    // resumed position of 1000 completes with no request at all.
    if (run.total_bytes > 0 && counters.position >= run.total_bytes) {
      manager.mark_completed(id);
      return StreamEnd::Finished;
    }
    // Checked again each round because the file can vanish between retries.
    const bool ranged = counters.position > 0 && path_exists(run.save_path);
    if (counters.position > 0 && !ranged) {
      // What was written so far went to a file that is gone from its path.
      return fail("Downloaded file no longer exists: " + run.save_path);
    }

    HttpRequest request;
    request.url = run.url;
    // Open-ended range: from the current position to the end.
    if (ranged) request.range = std::to_string(counters.position) + "-";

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
      if (status < 200 || status > 299) {
        verdict = Verdict::BadStatus;
        return HttpFlow::Stop;
      }
      // A missing Content-Range header leaves `served` empty; content_range_fits decides whether
      // that is acceptable.
      if (status == 206) {
        // Bytes of another range, or of a file of another size, must not land in this one.
        if (auto value = head.header("Content-Range")) served = parse_content_range(*value);
        if (!content_range_fits(served, counters.position, run.total_bytes)) {
          verdict = Verdict::WrongRange;
          return HttpFlow::Stop;
        }
      }
      // After this reset, further bytes are written from offset 0.
      if (ranged && status == 200) {
        // The server ignored the range and sends the whole file: start it over.
        (void)file.set_length(0);
        counters.position = 0;
      }
      return HttpFlow::Continue;
    };
    handler.on_body = [&](std::string_view block) {
      try {
        // The test subtracts only after checking position <= total, so it cannot wrap. Example:
        // total 1000, position 900 and a 200-byte block: 200 > 100, so the block is Oversized.
        if (run.total_bytes > 0 && (counters.position > run.total_bytes ||
                                    block.size() > run.total_bytes - counters.position)) {
          verdict = Verdict::Oversized;  // nothing of this block is written
          return HttpFlow::Stop;
        }
        switch (write_block(context, file, counters, throttle, block, problem, [&](double speed) {
          manager.update_single_progress(id, counters.position, speed);
        })) {
          case BlockOutcome::Written:
            return HttpFlow::Continue;
          case BlockOutcome::WriteFailed:
            verdict = Verdict::WriteError;
            return HttpFlow::Stop;
          case BlockOutcome::Stopped:
            // The verdict stays None here; result.stopped() below turns this into Stopped.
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

    // Verdicts are checked before the result, since a callback's Stop ends the request too and the
    // verdict holds the real reason.
    switch (verdict) {
      case Verdict::Busy:
        if (++counters.retries > kRetryLimit) {
          return fail("Server error HTTP " + http_status_text(status) + " after " +
                      std::to_string(kRetryLimit) + " retries");
        }
        // Busy statuses wait busy_delay, other retries backoff_delay; a stop during the wait saves
        // the position and returns Stopped.
        if (!sleep_unless_stopped(stop, busy_delay(counters.retries, timings))) return stopped();
        continue;
      case Verdict::BadStatus:
        return fail("Server returned HTTP " + http_status_text(status));
      case Verdict::WrongRange:
        if (++counters.retries > kRetryLimit) {
          return fail("Server sent the wrong range after " + std::to_string(kRetryLimit) +
                      " retries: asked for bytes " + std::to_string(counters.position) + "-" +
                      (run.total_bytes > 0 ? " of " + std::to_string(run.total_bytes) : "") +
                      ", got " + describe_content_range(served));
        }
        if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
        continue;
      case Verdict::Oversized:
        if (++counters.retries > kRetryLimit) {
          return fail("Server sent more than the announced " + std::to_string(run.total_bytes) +
                      " bytes after " + std::to_string(kRetryLimit) + " retries");
        }
        if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
        continue;
      case Verdict::WriteError:
        return fail("Write error: " + problem);
      case Verdict::Fault:
        return fail("Task execution error: " + problem);
      case Verdict::None:
        break;
    }
    // Reached only with no verdict, so this stop came from the run's stop token.
    if (result.stopped()) return stopped();

    if (result.failed()) {
      // A response means the headers had arrived, so the failure came in the middle of the body.
      const bool had_body = result.response.has_value();
      if (++counters.retries > kRetryLimit) {
        return fail((had_body ? "Network stream error after " : "Request failed after ") +
                    std::to_string(kRetryLimit) + " retries: " + result.error);
      }
      if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
      continue;
    }

    // The body ended.
    if (run.total_bytes > 0 && counters.position < run.total_bytes) {
      if (++counters.retries > kRetryLimit) {
        return fail("Incomplete download after " + std::to_string(kRetryLimit) + " retries: got " +
                    std::to_string(counters.position) + " of " + std::to_string(run.total_bytes) +
                    " bytes");
      }
      if (!sleep_unless_stopped(stop, backoff_delay(counters.retries, timings))) return stopped();
      continue;
    }
    // The final position first, so a download of unknown size keeps the right byte count.
    manager.update_single_progress(id, counters.position, 0.0);
    manager.mark_completed(id);
    return StreamEnd::Finished;
  }
}

}  // namespace dz
