// Learns what a server says about a URL without fetching the file: size, byte-range support, a
// file name (Content-Disposition, else the URL's last path segment) and the content type. At most
// two requests: a HEAD, then a one-byte ranged GET (body never read) when the HEAD left the size
// or the range support open. Expected failures come back as error texts.
//
// probe() blocks the calling thread for at most two requests' time-outs and may run on many threads
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "engine/http_client.h"
#include "models/probe_result.h"

namespace dz {

// The probe's client: the download user agent, 10 redirects, connect 15 s, read (idle) 20 s,
// 25 s in total per request.
HttpClientOptions probe_client_options();

// 1 without range support or size; else 2, 4, 6 or 8 by size (thresholds 1 MB, 5 MB, 50 MB).
std::uint64_t suggested_chunks(bool supports_ranges, std::uint64_t total_bytes);

// Keeps its client, and so its idle connections, between probes.
class EngineProbe {
 public:
  explicit EngineProbe(HttpClientOptions options = probe_client_options())
      : client_(std::make_shared<const HttpClient>(std::move(options))) {}

  Result<ProbeResult> probe(std::string_view url) const;

 private:
  std::shared_ptr<const HttpClient> client_;
};

}  // namespace dz
