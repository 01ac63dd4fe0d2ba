#include "engine/http_client.h"

#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/ascii.h"
#include "engine/curl_memory.h"
#include "models/embedded_file_set.h"
#include "naming/url.h"

namespace dz {

namespace embedded {
extern const EmbeddedFileSet ca_bundle;  // one PEM file, stored as it is
}  // namespace embedded

namespace {

using Clock = std::chrono::steady_clock;

// Larger blocks mean fewer callbacks (and writes) per megabyte; but every request in flight holds
// its receive buffer twice (curl's and the pending bytes), so beyond a few dozen requests at once
// they share a budget, down to curl's own piece size, where a piece is a whole read and goes to
// the handler as it is.
constexpr long kReceiveBufferBytes = 128 * 1024;
constexpr long kSmallestReceiveBuffer = CURL_MAX_WRITE_SIZE;
constexpr long kReceiveBudgetBytes = 4 * 1024 * 1024;

std::atomic<long> requests_in_flight{0};

// The receive buffer of a request that starts while `in_flight` requests (itself included) run.
long receive_buffer_bytes(long in_flight) {
  const long share = kReceiveBudgetBytes / std::max(in_flight, 1L);
  const long rounded = share / kSmallestReceiveBuffer * kSmallestReceiveBuffer;
  return std::clamp(rounded, kSmallestReceiveBuffer, kReceiveBufferBytes);
}

// Counts a request in flight for its lifetime.
class InFlight {
 public:
  InFlight() : count_(requests_in_flight.fetch_add(1, std::memory_order_relaxed) + 1) {}
  ~InFlight() { requests_in_flight.fetch_sub(1, std::memory_order_relaxed); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  long count() const { return count_; }

 private:
  long count_;
};
// Longest wait inside one poll, so idle and stop checks never lag far behind.
constexpr int kMaxPollMs = 1000;

// State of one request, shared with curl's callbacks. Everything here is touched only by the
// thread driving the request's group: curl calls back from inside curl_multi_perform.
struct Transfer {
  const HttpHandler* handler = nullptr;
  const std::stop_token* stop = nullptr;   // the group's, while it waits
  Clock::duration* in_handlers = nullptr;  // the group's time inside handlers
  bool follow_redirects = true;

  // Head of the response being received, and whether it is the final one.
  HttpResponseHead current;
  bool current_has_location = false;
  std::optional<HttpResponseHead> final_head;

  bool stopped_by_caller = false;  // a callback answered Stop, or the token fired inside one
  bool idle_expired = false;       // ended by the read time-out
  // Idle clock: runs only while a request is on the wire, and never while a handler of the group
  // runs (the group's handler time since the last activity is taken off).
  bool on_the_wire = false;
  Clock::time_point last_activity = Clock::now();
  Clock::duration handlers_at_activity{};

  // Body bytes curl has handed over but the handler has not seen yet. curl cuts what it reads
  // into pieces of at most 16 KiB; handing the handler whole reads instead (up to the receive
  // buffer) saves most of its per-block work, such as one file write per piece.
  std::string pending;
  std::size_t buffer_bytes = kReceiveBufferBytes;

  void touch() {
    last_activity = Clock::now();
    handlers_at_activity = *in_handlers;
  }
  Clock::duration idle(Clock::time_point now) const {
    return (now - last_activity) - (*in_handlers - handlers_at_activity);
  }
  // Calls a handler, counting its time as the group's handler time.
  template <class Call>
  HttpFlow call_handler(Call&& call) {
    const auto start = Clock::now();
    const HttpFlow flow = call();
    *in_handlers += Clock::now() - start;
    touch();
    return flow;
  }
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
      const HttpFlow flow = t.call_handler([&] { return t.handler->on_response(*t.final_head); });
      if (flow == HttpFlow::Stop || stop_wanted(t)) {
        t.stopped_by_caller = true;
        return 0;
      }
    }
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    const std::string_view name = ascii::trim_blanks(line.substr(0, colon));
    value = ascii::trim_blanks(value);
    if (ascii::iequals(name, "Location") && !value.empty()) t.current_has_location = true;
    t.current.headers.emplace_back(std::string(name), std::string(value));
  }
  return length;
}

// Hands the pending body bytes to the handler; false when it answered Stop.
bool deliver_pending(Transfer& t) {
  if (t.pending.empty()) return true;
  const HttpFlow flow =
      t.call_handler([&] { return t.handler->on_body(std::string_view(t.pending)); });
  t.pending.clear();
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
    if (t.pending.empty() && (length >= t.buffer_bytes ||
                              t.buffer_bytes <= static_cast<std::size_t>(CURL_MAX_WRITE_SIZE))) {
      // A whole read in one piece: nothing to gather, no copy.
      const HttpFlow flow =
          t.call_handler([&] { return t.handler->on_body(std::string_view(data, length)); });
      if (flow == HttpFlow::Stop) {
        t.stopped_by_caller = true;
        return 0;
      }
      return length;
    }
    if (t.pending.capacity() < t.buffer_bytes) t.pending.reserve(t.buffer_bytes);
    t.pending.append(data, length);
    if (t.pending.size() >= t.buffer_bytes && !deliver_pending(t)) return 0;
  }
  return length;
}

// Drops the notes OpenSSL leaves on this thread's error queue meanwhile (the end of a PEM text
// reads as an error), and only those: curl reads that queue to explain a failed handshake.
class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

// Adds every certificate (and revocation list) of a PEM text to `store`; the number of
// certificates taken.
int add_pem(X509_STORE* store, std::string_view pem) {
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) return 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return 0;
  const ErrorMark mark;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  int added = 0;
  if (infos) {
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      const X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
      if (info->crl) X509_STORE_add_crl(store, info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }
  return added;
}

// The subject of a DER certificate, found by stepping over the fields before it without decoding
// them. Null when the bytes are not a certificate.
X509_NAME* subject_of(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  long length = 0;
  int tag = 0, cls = 0;
  // Into Certificate, then into TBSCertificate.
  for (int i = 0; i < 2; ++i) {
    if (ASN1_get_object(&p, &length, &tag, &cls, end - p) != V_ASN1_CONSTRUCTED ||
        tag != V_ASN1_SEQUENCE) {
      return nullptr;
    }
    end = p + length;
  }
  // Over the version (when present), serial number, signature algorithm, issuer and validity.
  for (int field = 0; field < 6; ++field) {
    const unsigned char* at = p;
    const int kind = ASN1_get_object(&p, &length, &tag, &cls, end - p);
    if ((kind & 0x80) || (kind & 0x01)) return nullptr;  // malformed, or indefinite length
    if (field == 0 && !(cls == V_ASN1_CONTEXT_SPECIFIC && tag == 0)) ++field;  // no version
    if (field == 5) return d2i_X509_NAME(nullptr, &at, (p - at) + length);
    p += length;
  }
  return nullptr;
}

// The base64 body of a PEM block, decoded into `der`. False when it is not plain base64 (a block
// with headers, such as an encrypted key, is never a root).
bool decode_pem_body(EVP_ENCODE_CTX* decoder, std::string_view body, std::string& der) {
  if (body.find(':') != std::string_view::npos || body.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  der.resize(body.size() / 4 * 3 + 3);  // more than the base64 of `body` can hold
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  int length = 0, tail = 0;
  EVP_DecodeInit(decoder);
  if (EVP_DecodeUpdate(decoder, out, &length, reinterpret_cast<const unsigned char*>(body.data()),
                       static_cast<int>(body.size())) < 0 ||
      EVP_DecodeFinal(decoder, out + length, &tail) != 1) {
    return false;
  }
  der.resize(static_cast<std::size_t>(length + tail));
  return !der.empty();
}

// The built-in roots, kept as DER until a verification asks for a subject. Decoding a certificate
// (its public key above all) is what costs, and a process meets only a few of the roots. Built
// once; read-only afterwards, so any thread may search it.
class BuiltInRoots {
 public:
  // Takes the certificate blocks of a PEM text. Found by their markers and decoded in one go:
  // OpenSSL's PEM reader goes line by line through growing buffers, several times the work.
  explicit BuiltInRoots(std::string_view pem) {
    const ErrorMark mark;
    EVP_ENCODE_CTX* decoder = EVP_ENCODE_CTX_new();
    if (!decoder) return;
    constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
    std::size_t at = 0;
    while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
      const std::size_t label_at = at + kBegin.size();
      const std::size_t label_end = pem.find(kDashes, label_at);
      if (label_end == std::string_view::npos) break;
      const std::string_view label = pem.substr(label_at, label_end - label_at);
      const std::string end_line = std::string(kEnd).append(label).append(kDashes);
      const std::size_t body_at = label_end + kDashes.size();
      const std::size_t body_end = pem.find(end_line, body_at);
      if (body_end == std::string_view::npos) break;
      at = body_end + end_line.size();

      Entry entry;
      entry.with_trust = label == PEM_STRING_X509_TRUSTED;
      if (label != PEM_STRING_X509 && label != PEM_STRING_X509_OLD && !entry.with_trust) continue;
      if (!decode_pem_body(decoder, pem.substr(body_at, body_end - body_at), entry.der)) continue;
      entry.subject = subject_of(entry.der);
      if (entry.subject) entries_.push_back(std::move(entry));
    }
    EVP_ENCODE_CTX_free(decoder);
  }

  std::size_t size() const { return entries_.size(); }

  // Adds to `store` every built-in root whose subject is `name`, once.
  void load(X509_STORE* store, const X509_NAME* name) const {
    const ErrorMark mark;
    for (const Entry& entry : entries_) {
      if (entry.loaded.load(std::memory_order_acquire) || X509_NAME_cmp(entry.subject, name) != 0) {
        continue;
      }
      const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
      const long size = static_cast<long>(entry.der.size());
      X509* cert = entry.with_trust ? d2i_X509_AUX(nullptr, &p, size) : d2i_X509(nullptr, &p, size);
      if (cert) {
        X509_STORE_add_cert(store, cert);  // a second thread adding the same one changes nothing
        X509_free(cert);
      }
      entry.loaded.store(true, std::memory_order_release);
    }
  }

 private:
  struct Entry {
    std::string der;
    X509_NAME* subject = nullptr;  // never freed, like the set
    bool with_trust = false;       // "TRUSTED CERTIFICATE": carries trust settings
    mutable std::atomic<bool> loaded{false};
    Entry() = default;
    Entry(Entry&& other) noexcept
        : der(std::move(other.der)), subject(other.subject), with_trust(other.with_trust) {}
  };
  std::vector<Entry> entries_;
};

const BuiltInRoots& built_in_roots() {
  static const BuiltInRoots& roots = *new BuiltInRoots(embedded::ca_bundle.files.front().stored);
  return roots;
}

// The two ways a verification asks the store for certificates by subject (the issuer of a
// certificate; every certificate of a name): both load the built-in roots of that name first.
int get_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert) {
  built_in_roots().load(X509_STORE_CTX_get0_store(ctx), X509_get_issuer_name(cert));
  return X509_STORE_CTX_get1_issuer(issuer, ctx, cert);
}

STACK_OF(X509) * lookup_certs(X509_STORE_CTX* ctx, const X509_NAME* name) {
  built_in_roots().load(X509_STORE_CTX_get0_store(ctx), name);
  return X509_STORE_CTX_get1_certs(ctx, name);
}

// The trusted roots of the process, one store for every TLS connection; never freed, since other
// threads may still verify against it at exit. Lookups are thread-safe. Null only when memory ran
// out, and then every certificate fails to verify.
X509_STORE* trusted_roots() {
  static X509_STORE* const store = [] {
    X509_STORE* roots = X509_STORE_new();
    if (!roots) return roots;
    built_in_roots();
    X509_STORE_set_get_issuer(roots, get_issuer);
    X509_STORE_set_lookup_certs(roots, lookup_certs);
    // The flags curl gives the store it would fill itself: build the chain from the trusted
    // certificates first, and let any trusted certificate end a chain.
    X509_STORE_set_flags(roots, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return roots;
  }();
  return store;
}

// Called by curl for every new TLS connection, after it set up the connection's context and
// before the handshake: the context takes a reference to the shared store instead of its own.
CURLcode use_trusted_roots(CURL*, void* ssl_ctx, void*) {
  X509_STORE* roots = trusted_roots();
  if (!roots) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), roots);
  return CURLE_OK;
}

// TLS sessions shared by every handle of the process, so that a new connection to a host resumes
// the session another connection made instead of a full handshake. Never freed, like the roots.
class SessionShare {
 public:
  SessionShare() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SessionShare*>(user)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SessionShare*>(user)->mutexes_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST);
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

CURLSH* shared_sessions() {
  static SessionShare& share = *new SessionShare;
  return share.get();
}

// Whether bytes (or the end of the stream) wait on a kept connection between requests: nothing
// was asked on it, so they are the tail of an answer that ran past its end.
bool has_unread_bytes(curl_socket_t socket) {
  char byte;
  const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string duration_text(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

// Every socket curl opens for a slot is made here and listed in the slot, so that the slot knows
// the connections it keeps. Close-on-exec: no started program inherits a connection.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  static_cast<std::vector<curl_socket_t>*>(user)->push_back(fd);
  return fd;
}

int close_socket(void* user, curl_socket_t fd) {
  auto& sockets = *static_cast<std::vector<curl_socket_t>*>(user);
  sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
  return ::close(fd);
}

// At most this many connections per slot: the most chunks a run has.
constexpr long kSlotConnections = 32;

}  // namespace

// A curl multi handle with the connections it keeps, and easy handles to run requests on it. Used
// by one thread at a time: a request, or a group of them.
struct HttpClient::Slot {
  struct IdleEasy {
    CURL* easy;
    // The pending buffer its last request had, kept with it: a run's chunks hold several at once
    // and end together, and memory freed in such amounts goes back to the system, to be faulted
    // in again page by page for the next run.
    std::string buffer;
  };
  CURLM* multi = nullptr;
  std::vector<IdleEasy> idle_easies;
  std::vector<curl_socket_t> sockets;  // open: with no request running, the kept connections
};

void HttpClient::SlotDeleter::operator()(Slot* slot) const {
  if (slot->multi) curl_multi_cleanup(slot->multi);  // closes the kept connections
  for (const auto& idle : slot->idle_easies) curl_easy_cleanup(idle.easy);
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
  init_curl();
}

HttpClient::~HttpClient() = default;

// Idle slots and their connections, of every client. Never destroyed: other threads may still
// give slots back at exit.
struct HttpClient::IdleSlots {
  std::mutex mutex;
  std::vector<SlotPtr> slots;
  std::size_t connections = 0;  // kept by the slots here
};

HttpClient::IdleSlots& HttpClient::idle_slots() {
  static IdleSlots& idle = *new IdleSlots;
  return idle;
}

namespace {

bool any_unread_bytes(const std::vector<curl_socket_t>& sockets) {
  return std::any_of(sockets.begin(), sockets.end(), has_unread_bytes);
}

}  // namespace

HttpClient::SlotPtr HttpClient::take_slot() const {
  IdleSlots& idle = idle_slots();
  for (;;) {
    SlotPtr slot;
    {
      std::lock_guard lock(idle.mutex);
      if (idle.slots.empty()) break;
      slot = std::move(idle.slots.back());
      idle.slots.pop_back();
      idle.connections -= slot->sockets.size();
    }
    if (!any_unread_bytes(slot->sockets)) return slot;
    // Else dropped here, outside the lock, and its connections with it.
  }
  SlotPtr slot(new Slot);
  slot->multi = curl_multi_init();
  if (!slot->multi) return nullptr;
  curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, kSlotConnections);
  return slot;
}

void HttpClient::give_back(SlotPtr slot) const {
  if (any_unread_bytes(slot->sockets)) return;
  IdleSlots& idle = idle_slots();
  std::lock_guard lock(idle.mutex);
  if (idle.connections + slot->sockets.size() > options_.max_idle_connections ||
      idle.slots.size() >= options_.max_idle_connections) {
    return;
  }
  idle.connections += slot->sockets.size();
  idle.slots.push_back(std::move(slot));
}

// One request of a group: its curl handle and what its callbacks share.
namespace {

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Extra request headers, or nullptr when there are none.
std::unique_ptr<curl_slist, SlistFree> request_headers(const HttpRequest& request) {
  const bool sendable = std::none_of(request.if_range.begin(), request.if_range.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (request.range.empty() || request.if_range.empty() || !sendable) return nullptr;
  const std::string line = "If-Range: " + request.if_range;
  return std::unique_ptr<curl_slist, SlistFree>(curl_slist_append(nullptr, line.c_str()));
}

}  // namespace

struct HttpRequestGroup::Request {
  std::size_t key = 0;
  CURL* easy = nullptr;
  std::unique_ptr<curl_slist, SlistFree> headers;  // while the request runs
  Transfer t;
  InFlight in_flight;
  char error_buffer[CURL_ERROR_SIZE] = {0};
};

HttpRequestGroup::HttpRequestGroup(const HttpClient& client)
    : client_(client), slot_(client.take_slot()) {}

HttpRequestGroup::~HttpRequestGroup() {
  std::vector<Ended> dropped;
  end_all(CURLE_ABORTED_BY_CALLBACK, dropped);
  if (slot_) client_.give_back(std::move(slot_));
}

void HttpRequestGroup::start(std::size_t key, const HttpRequest& request,
                             const HttpHandler& handler) {
  auto fail = [&](std::string text) {
    Ended ended{key, {}};
    ended.result.error = std::move(text);
    ended_early_.push_back(std::move(ended));
  };
  std::string url_error;
  const std::optional<Url> url = parse_url(request.url, &url_error);
  if (!url) return fail("Invalid URL: " + url_error);
  if (!slot_) return fail("Could not create an HTTP handle");
  auto owned = std::make_unique<Request>();
  Request& r = *owned;
  Transfer& t = r.t;
  CURL* easy = nullptr;
  if (!slot_->idle_easies.empty()) {
    easy = slot_->idle_easies.back().easy;
    t.pending = std::move(slot_->idle_easies.back().buffer);
    slot_->idle_easies.pop_back();
    curl_easy_reset(easy);
  } else {
    easy = curl_easy_init();
    if (!easy) return fail("Could not create an HTTP handle");
  }
  r.key = key;
  r.easy = easy;
  t.buffer_bytes = static_cast<std::size_t>(receive_buffer_bytes(r.in_flight.count()));
  t.handler = &handler;
  t.stop = &stop_;
  t.in_handlers = &in_handlers_;
  t.touch();
  const HttpClientOptions& options = client_.options();
  t.follow_redirects = options.max_redirects != 0;

  // Every option, every time: a handle serves any client's request.
  if (CURLSH* share = shared_sessions()) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, url->href().c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &slot_->sockets);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &slot_->sockets);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (options.tcp_keepalive.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.tcp_keepalive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.tcp_keepalive.count()));
  }
  if (!options.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  }
  // No roots for curl to load: every TLS connection gets the shared store instead. A curl whose
  // TLS library is not OpenSSL takes the roots as a blob, copied and parsed per connection.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  const std::string_view roots = embedded::ca_bundle.files.front().stored;
  curl_blob ca{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_trusted_roots) != CURLE_OK) {
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(t.buffer_bytes));
  if (request.method == HttpMethod::Head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (!request.range.empty()) curl_easy_setopt(easy, CURLOPT_RANGE, request.range.c_str());
  if (request.fresh_connection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  r.headers = request_headers(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.headers.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, prereq_callback);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  if (curl_multi_add_handle(slot_->multi, easy) != CURLM_OK) {
    slot_->idle_easies.push_back({easy, std::move(t.pending)});
    return fail("Could not start the HTTP request");
  }
  running_.push_back(std::move(owned));
}

// Ends running_[index] with curl's `code` (a CURLcode; CURLE_ABORTED_BY_CALLBACK after a stop).
void HttpRequestGroup::finish(std::size_t index, int code, std::vector<Ended>& ended) {
  std::unique_ptr<Request> r = std::move(running_[index]);
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  // A handle whose transfer was cut short may hold a half-read connection; curl closes those
  // itself when the handle is removed, so only whole answers leave a connection to reuse.
  curl_multi_remove_handle(slot_->multi, r->easy);
  Transfer& t = r->t;
  t.pending.clear();
  slot_->idle_easies.push_back({r->easy, std::move(t.pending)});

  HttpResult result;
  result.response = t.final_head;
  if (t.stopped_by_caller || code == CURLE_ABORTED_BY_CALLBACK) {
    result.outcome = HttpResult::Outcome::Stopped;
  } else if (t.idle_expired) {
    result.error =
        "Read timed out: no data received for " + duration_text(client_.options().read_timeout);
  } else if (code == CURLE_OK) {
    result.outcome = HttpResult::Outcome::Completed;
    if (!result.response) {
      // Cannot happen with HTTP; keep the promise that a completed request has a head.
      result.outcome = HttpResult::Outcome::Failed;
      result.error = "No response received";
    }
  } else {
    const auto curl_code = static_cast<CURLcode>(code);
    result.error =
        r->error_buffer[0] != '\0' ? std::string(r->error_buffer) : curl_easy_strerror(curl_code);
  }
  ended.push_back({r->key, std::move(result)});
}

void HttpRequestGroup::end_all(int code, std::vector<Ended>& ended) {
  while (!running_.empty()) finish(running_.size() - 1, code, ended);
}

std::vector<HttpRequestGroup::Ended> HttpRequestGroup::wait(std::stop_token stop,
                                                            Clock::time_point until) {
  std::vector<Ended> ended = std::move(ended_early_);
  ended_early_.clear();
  if (!ended.empty()) return ended;
  if (!slot_) return ended;
  CURLM* multi = slot_->multi;
  stop_ = stop;
  // Wakes the poll below when a stop is requested from another thread.
  std::optional<std::stop_callback<std::function<void()>>> wake;
  if (stop.stop_possible()) wake.emplace(stop, [multi] { curl_multi_wakeup(multi); });

  const auto read_timeout = client_.options().read_timeout;
  for (;;) {
    if (stop.stop_requested()) {
      end_all(CURLE_ABORTED_BY_CALLBACK, ended);
      return ended;
    }
    int still_running = 0;
    const CURLMcode mc = running_.empty() ? CURLM_OK : curl_multi_perform(multi, &still_running);
    // What this round read reaches the handlers now, before the outcomes (also when a body broke
    // off afterwards: those bytes are good). After a stop it is dropped.
    for (std::size_t i = 0; i < running_.size() && !stop.stop_requested();) {
      if (deliver_pending(running_[i]->t)) {
        ++i;
      } else {
        finish(i, CURLE_ABORTED_BY_CALLBACK, ended);
      }
    }
    if (stop.stop_requested()) {
      end_all(CURLE_ABORTED_BY_CALLBACK, ended);
      return ended;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < running_.size(); ++i) {
        if (running_[i]->easy == msg->easy_handle) {
          finish(i, msg->data.result, ended);
          break;
        }
      }
    }
    if (mc != CURLM_OK) {
      for (auto& r : running_) {
        std::snprintf(r->error_buffer, sizeof r->error_buffer, "%s", curl_multi_strerror(mc));
      }
      end_all(CURLE_FAILED_INIT, ended);
    }
    if (!ended.empty()) return ended;

    const auto now = Clock::now();
    if (now >= until) return ended;
    auto wait = std::min<Clock::duration>(std::chrono::milliseconds(kMaxPollMs), until - now);
    if (read_timeout.count() > 0) {
      for (std::size_t i = 0; i < running_.size();) {
        const Transfer& t = running_[i]->t;
        if (!t.on_the_wire) {
          ++i;
          continue;
        }
        const auto idle = t.idle(now);
        if (idle >= read_timeout) {
          running_[i]->t.idle_expired = true;
          finish(i, CURLE_OPERATION_TIMEDOUT, ended);
          continue;
        }
        wait = std::min<Clock::duration>(wait, read_timeout - idle);
        ++i;
      }
      if (!ended.empty()) return ended;
    }
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
}

HttpResult HttpClient::perform(const HttpRequest& request, const HttpHandler& handler,
                               std::stop_token stop) const {
  HttpRequestGroup group(*this);
  group.start(0, request, handler);
  for (;;) {
    std::vector<HttpRequestGroup::Ended> ended = group.wait(stop);
    if (!ended.empty()) return std::move(ended.front().result);
  }
}

std::size_t built_in_root_count() {
  return built_in_roots().size();
}

bool trust_additional_roots(std::string_view pem) {
  X509_STORE* roots = trusted_roots();
  return roots && add_pem(roots, pem) > 0;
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
