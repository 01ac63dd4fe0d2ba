/*
 * Runs a one-thread TLS server on loopback for certificate-checking tests. make_context makes a
 * fresh key and certificate per listener, plus a root for kinds other than SelfSigned. The
 * constructor binds an ephemeral port and starts run(). run() takes one connection at a time,
 * completes the handshake, counts it, and for kinds other than SelfSigned answers a single
 * request. The destructor signals the eventfd that run() polls, joins the thread, then closes and
 * frees.
 */
#include "support/tls_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace dz::test {

namespace {

struct Credentials {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("tls listener: extension failed");
  // X509_add_ext stores a copy, so the local extension is freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `name` with a new key, signed by `issuer` (itself when absent).
Credentials make_certificate(const char* name, const Credentials* issuer,
                             const char* alt_name = nullptr, bool ca = false) {
  Credentials out{EVP_EC_gen("P-256"), X509_new()};
  if (!out.key || !out.cert) throw std::runtime_error("tls listener: key or certificate failed");
  X509_set_version(out.cert, 2);
  static std::atomic<long> serial{1};
  // Each certificate in the process gets its own serial, so a root and its leaf never share one.
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 3600);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* subject = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer the certificate is self-signed: the issuer name is its own subject, and it is
  // signed with its own key below.
  X509* issuer_cert = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(issuer_cert));
  // A CA is marked so a verifier accepts it as an issuer. A leaf with an alt name is marked non-CA
  // and names its address or host; without either, only the common name is set.
  if (ca) {
    add_extension(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(out.cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else if (alt_name) {
    add_extension(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(out.cert, issuer_cert, NID_subject_alt_name, alt_name);
  }
  X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
  return out;
}

void release(Credentials& c) {
  X509_free(c.cert);
  EVP_PKEY_free(c.key);
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

SSL_CTX* make_context(TlsListener::Kind kind, std::string& root_pem) {
  Credentials leaf;
  if (kind == TlsListener::Kind::SelfSigned) {
    leaf = make_certificate("127.0.0.1", nullptr);
  } else {
    // A name of its own: a store finds the issuer of a certificate by name.
    static std::atomic<int> roots{0};
    const std::string name = "dz test root " + std::to_string(++roots);
    Credentials root = make_certificate(name.c_str(), nullptr, nullptr, true);
    root_pem = pem_of(root.cert);
    leaf = kind == TlsListener::Kind::Trusted
               ? make_certificate("127.0.0.1", &root, "IP:127.0.0.1")
               : make_certificate("other.invalid", &root, "DNS:other.invalid");
    release(root);
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, leaf.cert);
  SSL_CTX_use_PrivateKey(ctx, leaf.key);
  // The context keeps its own references to the certificate and key, so the local ones are freed.
  release(leaf);
  ERR_clear_error();  // leave no note on this thread's queue, where a client would find it
  return ctx;
}

// Reads one request head and answers it, asking the client to close.
void answer_once(SSL* ssl) {
  std::string head;
  char buf[1024];
  // Reads only until the blank line that ends the head, stopping at 64 KiB or on an error or
  // close.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const std::string_view reply =
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
  SSL_shutdown(ssl);
}

}  // namespace

TlsListener::TlsListener(Kind kind) : kind_(kind) {
  ctx_ = make_context(kind, root_pem_);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("tls listener: bind/listen failed");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, once the context, eventfd and port exist, because run() uses all of them.
  thread_ = std::thread([this] { run(); });
}

TlsListener::~TlsListener() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsListener::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsListener::run() {
  // A client that hangs up while this thread writes must not end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    // A poll failure or the stop signal ends the thread. Connections are served one after another,
    // so a slow client delays the next.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A five-second receive timeout keeps a silent client from holding the loop, and with it the
    // destructor's join.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {  // fails once the client rejects the certificate
      ++handshakes_;
      // These counts rise only after a completed handshake, so a client that rejects the
      // certificate adds to neither.
      if (SSL_session_reused(ssl)) ++resumed_;
      if (kind_ != Kind::SelfSigned) answer_once(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace dz::test
