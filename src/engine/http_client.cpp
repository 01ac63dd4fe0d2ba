#include "engine/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "engine/url.h"
#include "models/embedded_file_set.h"

namespace dz {

namespace embedded {
extern const EmbeddedFileSet ca_bundle;  // one PEM file, stored as it is
}  // namespace embedded

namespace {

using Clock = std::chrono::steady_clock;

// Larger blocks mean fewer callbacks (and writes) per megabyte.
constexpr long kReceiveBufferBytes = 128 * 1024;
// Longest wait inside one poll, so idle and stop checks never lag far behind.
constexpr int kMaxPollMs = 1000;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// State of one request, shared with curl's callbacks. Everything here is touched only by the
// thread running perform(): curl calls back from inside curl_multi_perform.
struct Transfer {
  const HttpHandler* handler = nullptr;
  const std::stop_token* stop = nullptr;
  bool follow_redirects = true;

  // Head of the response being received, and whether it is the final one.
  HttpResponseHead current;
  bool current_has_location = false;
  std::optional<HttpResponseHead> final_head;

  bool stopped_by_caller = false;  // a callback answered Stop, or the token fired inside one
  // Idle clock: runs only while a request is on the wire and curl is not inside a callback.
  bool on_the_wire = false;
  Clock::time_point last_activity = Clock::now();

  // Body bytes curl has handed over but the handler has not seen yet. curl cuts what it reads
  // into pieces of at most 16 KiB; handing the handler whole reads instead (up to the receive
  // buffer) saves most of its per-block work, such as one file write per piece.
  std::string pending;

  void touch() { last_activity = Clock::now(); }
};

bool stop_wanted(Transfer& t) {
  return t.stop && t.stop->stop_requested();
}

int prereq_callback(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.on_the_wire = true;
  t.touch();
  return CURL_PREREQFUNC_OK;
}

// Collects the header block of every response; the first block that is neither informational
// (1xx) nor a redirect that curl follows is the final head.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  t.touch();
  if (t.final_head) return length;  // trailers of a chunked body: not part of the head
  const std::string_view line(data, length);

  if (line.substr(0, 5) == "HTTP/") {
    t.current = HttpResponseHead{};
    t.current_has_location = false;
    const std::size_t sp = line.find(' ');
    long status = 0;
    for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      status = status * 10 + (line[i] - '0');
    }
    t.current.status = status;
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    const long status = t.current.status;
    if (status < 200) return length;  // informational; the real head follows
    const bool redirect = status >= 300 && status < 400 && t.current_has_location;
    if (redirect && t.follow_redirects) {
      t.on_the_wire = false;  // connecting again is the connect time-out's business
      return length;
    }
    t.final_head = std::move(t.current);
    if (t.handler->on_response) {
      const HttpFlow flow = t.handler->on_response(*t.final_head);
      t.touch();
      if (flow == HttpFlow::Stop || stop_wanted(t)) {
        t.stopped_by_caller = true;
        return 0;
      }
    }
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = trim_blanks(line.substr(0, colon));
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (ascii::iequals(name, "Location") && !value.empty()) t.current_has_location = true;
    t.current.headers.emplace_back(std::string(name), std::string(value));
  }
  return length;
}

// Hands the pending body bytes to the handler; false when it answered Stop.
bool deliver_pending(Transfer& t) {
  if (t.pending.empty()) return true;
  const HttpFlow flow = t.handler->on_body(std::string_view(t.pending));
  t.pending.clear();
  t.touch();
  if (flow == HttpFlow::Stop) {
    t.stopped_by_caller = true;
    return false;
  }
  return true;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  t.touch();
  if (stop_wanted(t)) {
    t.stopped_by_caller = true;
    return 0;
  }
  if (t.handler->on_body) {
    if (t.pending.capacity() < static_cast<std::size_t>(kReceiveBufferBytes)) {
      t.pending.reserve(kReceiveBufferBytes);
    }
    t.pending.append(data, length);
    if (t.pending.size() >= static_cast<std::size_t>(kReceiveBufferBytes) && !deliver_pending(t)) {
      return 0;
    }
  }
  return length;
}

std::string duration_text(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

// One curl easy handle and the multi handle that drives it (and keeps its connections).
struct HttpClient::Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

void HttpClient::SlotDeleter::operator()(Slot* slot) const {
  if (slot->easy) curl_easy_cleanup(slot->easy);
  if (slot->multi) curl_multi_cleanup(slot->multi);
  delete slot;
}

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  // Thread-safe in this libcurl (it reports "threadsafe"); done once for the process and never
  // undone, since other threads may still hold handles at exit.
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global_init;
}

HttpClient::~HttpClient() = default;

HttpClient::SlotPtr HttpClient::take_slot() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      SlotPtr slot = std::move(pool_.back());
      pool_.pop_back();
      return slot;
    }
  }
  SlotPtr slot(new Slot);
  slot->multi = curl_multi_init();
  slot->easy = curl_easy_init();
  if (!slot->multi || !slot->easy) return nullptr;
  return slot;
}

void HttpClient::give_back(SlotPtr slot) const {
  std::lock_guard lock(pool_mutex_);
  if (pool_.size() < options_.max_idle_connections) pool_.push_back(std::move(slot));
}

HttpResult HttpClient::perform(const HttpRequest& request, const HttpHandler& handler,
                               std::stop_token stop) const {
  HttpResult result;
  std::string url_error;
  const std::optional<Url> url = parse_url(request.url, &url_error);
  if (!url) {
    result.error = "Invalid URL: " + url_error;
    return result;
  }
  if (stop.stop_requested()) {
    result.outcome = HttpResult::Outcome::Stopped;
    return result;
  }
  SlotPtr slot = take_slot();
  if (!slot) {
    result.error = "Could not create an HTTP handle";
    return result;
  }
  CURL* easy = slot->easy;
  CURLM* multi = slot->multi;

  Transfer t;
  t.handler = &handler;
  t.stop = &stop;
  t.follow_redirects = options_.max_redirects != 0;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  const std::string href = url->href();

  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, href.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  if (options_.tcp_keepalive.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.tcp_keepalive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL,
                     static_cast<long>(options_.tcp_keepalive.count()));
  }
  if (!options_.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  }
  const std::string_view roots = embedded::ca_bundle.files.front().stored;
  curl_blob ca{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (request.method == HttpMethod::Head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (!request.range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, request.range.c_str());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, prereq_callback);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    result.error = "Could not start the HTTP request";
    return result;
  }
  bool done = false, stopped = false, idle_expired = false;
  CURLcode code = CURLE_OK;
  {
    // Wakes the poll below when a stop is requested from another thread.
    std::optional<std::stop_callback<std::function<void()>>> wake;
    if (stop.stop_possible()) wake.emplace(stop, [multi] { curl_multi_wakeup(multi); });

    const auto read_timeout = options_.read_timeout;
    for (;;) {
      int running = 0;
      const CURLMcode mc = curl_multi_perform(multi, &running);
      // What this round read reaches the handler now, before the outcome (also when the body
      // broke off afterwards: those bytes are good). After a stop it is dropped.
      if (!t.pending.empty()) {
        if (stop.stop_requested()) {
          stopped = true;
          break;
        }
        if (!deliver_pending(t)) break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          code = msg->data.result;
        }
      }
      if (done) break;
      if (mc != CURLM_OK) {
        done = true;
        code = CURLE_FAILED_INIT;
        std::snprintf(error_buffer, sizeof error_buffer, "%s", curl_multi_strerror(mc));
        break;
      }
      if (stop.stop_requested()) {
        stopped = true;
        break;
      }
      int wait_ms = kMaxPollMs;
      if (read_timeout.count() > 0 && t.on_the_wire) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_activity);
        if (idle >= read_timeout) {
          idle_expired = true;
          break;
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, (read_timeout - idle).count() + 1));
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }
  curl_multi_remove_handle(multi, easy);

  result.response = t.final_head;
  if (stopped || t.stopped_by_caller) {
    result.outcome = HttpResult::Outcome::Stopped;
  } else if (idle_expired) {
    result.error = "Read timed out: no data received for " + duration_text(options_.read_timeout);
  } else if (code == CURLE_OK) {
    result.outcome = HttpResult::Outcome::Completed;
    if (!result.response) {
      // Cannot happen with HTTP; keep the promise that a completed request has a head.
      result.outcome = HttpResult::Outcome::Failed;
      result.error = "No response received";
    }
  } else {
    result.error = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
  }
  // A handle whose transfer was cut short may hold a half-read connection; curl closes those
  // itself when the handle is removed, so the slot stays reusable.
  give_back(std::move(slot));
  return result;
}

std::string http_status_text(long status) {
  struct Reason {
    long code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const Reason& r : kReasons) {
    if (r.code == status) return std::to_string(status) + " " + r.text;
  }
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace dz
