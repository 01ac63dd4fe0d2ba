/*
 * Picks the version an HTTP answer names and keeps a run's view of it. answer_validator() prefers
 * a strong, printable ETag to Last-Modified. RunValidator holds, under one mutex shared by the
 * run's streams, the known validator and a pending start-over. judge_part() and
 * whole_answer_changed() set the pending start-over, and started_over() or stay_with_known() clear
 * it. Every newly known validator is passed on through TransferHost::version_seen().
 */
#include "transfer/resume_validator.h"

#include <algorithm>
#include <string_view>

#include "base/log.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

// Printable ASCII only: the value goes back into a request header.
bool printable(std::string_view value) {
  // Bytes 0x20 to 0x7e only: an empty value, a control character such as CR or LF, or any
  // non-ASCII byte makes the value unusable.
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
  });
}

bool is_entity_tag(std::string_view value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::optional<std::string> strong_etag(const HttpResponseHead& head) {
  const auto etag = head.header("ETag");
  // A weak tag W/"x" starts with W, not a quote, so is_entity_tag() turns it down.
  if (!etag || !is_entity_tag(*etag) || !printable(*etag)) return std::nullopt;  // W/"..." too
  return std::string(*etag);
}

std::optional<std::string> last_modified(const HttpResponseHead& head) {
  const auto date = head.header("Last-Modified");
  // A quoted date is refused, so that judge_part(), which tells the kinds apart by
  // is_entity_tag(), cannot take it for an ETag.
  if (!date || !printable(*date) || date->front() == '"') return std::nullopt;
  return std::string(*date);
}

bool has_bytes(const DownloadItem& run) {
  // True once any chunk has moved past its start byte, that is, once bytes are on disk.
  return std::any_of(run.chunks.begin(), run.chunks.end(),
                     [](const ChunkInfo& chunk) { return chunk.current_byte > chunk.start_byte; });
}

}  // namespace

std::string kept_changing_text() {
  return "The file kept changing on the server, even after starting over " +
         std::to_string(kStartOverLimit) + " times";
}

std::optional<std::string> answer_validator(const HttpResponseHead& head) {
  if (auto etag = strong_etag(head)) return etag;
  return last_modified(head);
}

RunValidator::RunValidator(TransferHost& host, const DownloadItem& run)
    : host_(host), run_(run), known_(has_bytes(run) ? run.resume_validator : std::nullopt) {}

std::optional<std::string> RunValidator::known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

RunValidator::Verdict RunValidator::judge_part(const HttpResponseHead& head) const {
  std::lock_guard lock(mutex_);
  if (!known_) {
    known_ = answer_validator(head);
    // An answer naming no validator leaves the version unknown, and the next answer may still
    // teach it.
    if (!known_) return Verdict::Same;
    host_.version_seen(run_.id, known_);
    return Verdict::Learned;
  }
  // Like with like: an answer that names only the other kind of validator says nothing.
  const std::optional<std::string> named =
      is_entity_tag(*known_) ? strong_etag(head) : last_modified(head);
  if (!named || *named == *known_) return Verdict::Same;
  // The pending version is the answer's preferred validator, which may be of the other kind: with
  // Last-Modified known, an answer with a strong ETag and another date records the ETag.
  change_to(answer_validator(head));
  return Verdict::Changed;
}

bool RunValidator::whole_answer_changed(const HttpResponseHead& head) const {
  std::lock_guard lock(mutex_);
  const std::optional<std::string> named = answer_validator(head);
  // Nothing changes while no version is known or the answer names none.
  if (!known_ || !named || *named == *known_) return false;
  change_to(named);
  return true;
}

void RunValidator::change_to(const std::optional<std::string>& validator) const {
  // One record per change, however many of the run's streams see it.
  if (!start_over_) {
    log(LogLevel::Warn, kDownloadManagerLogTarget,
        "The file of download " + run_.id + " (" + run_.filename +
            ") changed on the server; the download starts over from byte 0");
  }
  start_over_ = validator;
}

void RunValidator::started_over(const std::optional<std::string>& validator) const {
  std::lock_guard lock(mutex_);
  start_over_.reset();
  // version_seen() is called only when the validator actually differs from the known one.
  if (validator == known_) return;
  known_ = validator;
  host_.version_seen(run_.id, known_);
}

std::optional<std::optional<std::string>> RunValidator::start_over() const {
  std::lock_guard lock(mutex_);
  return start_over_;
}

void RunValidator::stay_with_known() const {
  std::lock_guard lock(mutex_);
  start_over_.reset();
}

}  // namespace dz
