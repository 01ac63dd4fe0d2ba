// Which version of the server's file a run's bytes come from. Bytes are only joined when the
// server says they belong to one version: a download keeps the validator of the answer its bytes
// came from (DownloadItem::resume_validator: the strong ETag, else Last-Modified; a weak ETag
// cannot be used with If-Range), every ranged request carries it in If-Range, and every answer of
// the run is checked against it. A server whose file changed answers the whole new file (200) or,
// if it ignores If-Range, names another validator: the download then starts over from byte 0. A
// server that names no validator is trusted as before.
//
// RunValidator is the run's view, shared by its streams (any thread). The single stream starts
// over in place; a chunk that sees the change ends the run, and the run ends through
// TransferHost::version_changed (see start_over()).
//
// Starting over is bounded: a server whose machines each name their own validator for one
// unchanged file, or a file that changes all the time, would make a download start over for ever.
// After kStartOverLimit start-overs in a row (the single stream's within its run; a download's
// runs of chunks until one completes or the user resumes it) the next change ends the download
// Failed with kept_changing_text().
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/http_client.h"
#include "models/download_item.h"

namespace dz {

class TransferHost;

inline constexpr std::uint32_t kStartOverLimit = 3;

// The failure text of a download whose server's file changed once more after kStartOverLimit
// start-overs in a row.
std::string kept_changing_text();

// The validator an answer names: its strong ETag (as sent, quotes included), else its
// Last-Modified value; nullopt when it names neither in a usable form.
std::optional<std::string> answer_validator(const HttpResponseHead& head);

class RunValidator {
 public:
  enum class Verdict {
    Same,     // the version known, or an answer that names no validator
    Learned,  // the first validator of the download: kept from now on
    Changed,  // another version: start_over() holds its validator
  };

  // The run's copy `run` brings the stored validator, which counts only when bytes are on disk.
  RunValidator(TransferHost& host, const DownloadItem& run);
  RunValidator(const RunValidator&) = delete;
  RunValidator& operator=(const RunValidator&) = delete;

  // For the If-Range of a ranged request: the version known so far.
  std::optional<std::string> known() const;
  // A part answer (206) of the run.
  Verdict judge_part(const HttpResponseHead& head) const;
  // A whole file (200) answered a range request: true when it names another version than the one
  // known (start_over() holds its validator then). A server that ignores ranges answers the same
  // version, or names none.
  bool whole_answer_changed(const HttpResponseHead& head) const;
  // The stream writes the file from byte 0 again, from an answer naming `validator`: that is the
  // version from now on, and no start over is pending.
  void started_over(const std::optional<std::string>& validator) const;
  // Set once a change was seen and not yet started over from in place: the new version's
  // validator (nullopt when it named none).
  std::optional<std::optional<std::string>> start_over() const;
  // The stream gives up on the change it saw instead of starting over: no start over is pending,
  // and the version known stays the one the bytes on disk are of.
  void stay_with_known() const;

 private:
  void change_to(const std::optional<std::string>& validator) const;  // with the lock held

  TransferHost& host_;
  const DownloadItem& run_;
  mutable std::mutex mutex_;
  mutable std::optional<std::string> known_;
  mutable std::optional<std::optional<std::string>> start_over_;
};

}  // namespace dz
