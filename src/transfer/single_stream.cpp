#include "transfer/single_stream.h"

#include <sys/stat.h>

#include <string>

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

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::uint64_t stored_position(const TransferHost& host, const std::string& id) {
  const auto item = host.download(id);
  return item && !item->chunks.empty() ? item->chunks.front().current_byte : 0;
}

// The single stream asks for the whole file, or for the rest of it with an open-ended Range, and
// takes any success; a whole file sent in answer to a Range, or a part of another version of the
// file, starts the file over.
class SingleKind final : public StreamKind {
 public:
  SingleKind(const TransferContext& context, const TargetFile& file, StreamCounters& counters)
      : context_(context), file_(file), counters_(counters), total_(context.run.total_bytes) {}

  bool finished() const override { return total_ > 0 && counters_.position >= total_; }

  HttpRequest request() const override {
    HttpRequest request;
    request.url = context_.run.url;
    if (counters_.position > 0) {
      request.range = std::to_string(counters_.position) + "-";
      request.if_range = context_.validator.known().value_or("");
    }
    return request;
  }

  std::optional<Setback> judge_head(const HttpResponseHead& head, Attempt& attempt) override {
    if (head.status < 200 || head.status > 299) return Setback::Refused;
    if (head.status == 206) {
      // Bytes of another range, or of a file of another size, must not land in this one; nor
      // must a part answer to a request that asked for no range (the leftover of another one).
      if (auto value = head.header("Content-Range")) attempt.served = parse_content_range(*value);
      if (attempt.request.range.empty()) return Setback::WrongRange;
      if (auto setback = judge_range(
              fit_content_range(attempt.served, counters_.position, std::nullopt, total_),
              attempt)) {
        return setback;
      }
      if (context_.validator.judge_part(head) == RunValidator::Verdict::Changed) {
        if (!may_start_over()) return Setback::KeptChanging;
        // The bytes on disk are of another version: start the file over, from the whole new one.
        (void)context_.file.set_length(file_, 0);
        counters_.position = 0;
        return Setback::Restarted;
      }
    }
    if (!attempt.request.range.empty() && head.status == 200) {
      // The server ignored the range, or its file changed (the answer to If-Range): the whole file
      // comes, so start it over.
      if (context_.validator.whole_answer_changed(head) && !may_start_over()) {
        return Setback::KeptChanging;
      }
      (void)context_.file.set_length(file_, 0);
      counters_.position = 0;
    }
    if (head.status == 200) context_.validator.started_over(answer_validator(head));
    return std::nullopt;
  }

  std::optional<Setback> judge_block(std::string_view block) const override {
    if (total_ > 0 && (counters_.position > total_ || block.size() > total_ - counters_.position)) {
      return Setback::Oversized;
    }
    return std::nullopt;
  }

  bool body_complete() const override { return total_ == 0 || counters_.position >= total_; }

  void report(double speed) override {
    context_.host.single_progress(context_.run.id, counters_.position, speed);
  }

  std::string failure_text(Setback setback, const Attempt& attempt) const override {
    const std::string retries = std::to_string(kRetryLimit) + " retries";
    switch (setback) {
      case Setback::Busy:
        return "Server error HTTP " + http_status_text(attempt.status) + " after " + retries;
      case Setback::Refused:
        return "Server returned HTTP " + http_status_text(attempt.status);
      case Setback::WrongRange:
      case Setback::Shortened:
        return "Server sent the wrong range after " + retries + ": asked for " +
               (attempt.request.range.empty()
                    ? std::string("the whole file")
                    : "bytes " + attempt.request.range +
                          (total_ > 0 ? " of " + std::to_string(total_) : "")) +
               ", got " + describe_content_range(attempt.served);
      case Setback::Overrun:
      case Setback::Oversized:
        return "Server sent more than the announced " + std::to_string(total_) + " bytes after " +
               retries;
      case Setback::WriteError:
        return "Write error: " + attempt.problem;
      case Setback::FileChanged:
        return attempt.problem;
      case Setback::Restarted:
      case Setback::VersionChanged:
        return "The file changed on the server";
      case Setback::KeptChanging:
        return kept_changing_text();
      case Setback::Fault:
        return "Task execution error: " + attempt.problem;
      case Setback::RequestFailed:
        return "Request failed after " + retries + ": " + attempt.error;
      case Setback::BodyBroken:
        return "Network stream error after " + retries + ": " + attempt.error;
      case Setback::ShortBody:
        return "Incomplete download after " + retries + ": got " +
               std::to_string(counters_.position) + " of " + std::to_string(total_) + " bytes";
    }
    return "Transfer failed";
  }

 private:
  // Another version was seen: counts a start-over in place, or gives up on it (the bytes on disk
  // stay as they are) once the stream has started over kStartOverLimit times.
  bool may_start_over() {
    if (start_overs_ == kStartOverLimit) {
      context_.validator.stay_with_known();
      return false;
    }
    ++start_overs_;
    return true;
  }

  const TransferContext& context_;
  const TargetFile& file_;
  StreamCounters& counters_;
  const std::uint64_t total_;
  std::uint32_t start_overs_ = 0;
};

}  // namespace

StreamEnd run_single_stream(const TransferContext& context) {
  TransferHost& host = context.host;
  const DownloadItem& run = context.run;
  const std::string& id = run.id;

  const std::uint64_t resume = stored_position(host, id);
  const bool resuming = resume > 0 && path_exists(run.save_path);
  StreamCounters counters;
  auto opened = context.file.open(!resuming);
  // A process short of descriptors just now is waited out like a failed request.
  while (!opened && !context.file.changed() && is_descriptor_shortage(opened.error()) &&
         counters.retries < kRetryLimit) {
    ++counters.retries;
    if (!host.sleep(context.cancel.get_token(), backoff_delay(counters.retries, context.timings))) {
      return StreamEnd::Stopped;  // nothing fetched, nothing to report
    }
    opened = context.file.open(!resuming);
  }
  if (!opened) {
    end_failed(context, "Cannot open file: " + opened.error());
    return StreamEnd::Finished;
  }
  const TargetFile file = std::move(*opened);

  counters.position = resuming ? resume : 0;
  counters.window_start = host.now();
  SingleKind kind(context, file, counters);
  const ThrottleHooks throttle = stream_throttle(host, 1, context.cancel.get_token());

  LoopResult result = run_attempts(context, file, counters, throttle, kind);
  if (result.end == LoopEnd::Finished || result.end == LoopEnd::Fetched) {
    // Completed only when the file at the path is the one written, at the length written.
    if (const Status same = context.file.check(); !same) {
      result = LoopResult{LoopEnd::Failed, same.error()};
    }
  }
  switch (result.end) {
    case LoopEnd::Finished:
      host.completed(id);
      return StreamEnd::Finished;
    case LoopEnd::Fetched:
      // The final position first, so a download of unknown size keeps the right byte count.
      host.single_progress(id, counters.position, 0.0);
      host.completed(id);
      return StreamEnd::Finished;
    case LoopEnd::Stopped:
      host.single_progress(id, counters.position, 0.0);
      return StreamEnd::Stopped;
    case LoopEnd::Failed:
      break;
  }
  end_failed(context, result.failure);
  return StreamEnd::Finished;
}

}  // namespace dz
