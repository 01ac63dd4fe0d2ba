// A TLS endpoint on 127.0.0.1 with freshly made keys, in one of three guises:
//   - SelfSigned: a self-signed certificate, which no root vouches for. It runs the TLS handshake,
//     nothing more, so a client that verifies certificates must refuse it.
//   - Trusted: a certificate for 127.0.0.1 issued by a root of its own (root_pem(), which a test
//     adds to the client's roots). Each connection gets one answer, "200 OK" with the body "ok",
//     and is closed.
//   - OtherName: like Trusted, but the certificate names "other.invalid" only.
// Connections are served one after another. Stops and joins in its destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace dz::test {

class TlsListener {
 public:
  enum class Kind { SelfSigned, Trusted, OtherName };

  explicit TlsListener(Kind kind = Kind::SelfSigned);
  ~TlsListener();
  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  std::string url(const std::string& path) const;            // "https://127.0.0.1:<port>" + path
  const std::string& root_pem() const { return root_pem_; }  // empty for SelfSigned
  int handshakes() const { return handshakes_; }             // completed so far
  int resumed() const { return resumed_; }  // of those, how many resumed an earlier session

 private:
  void run();

  Kind kind_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX*
  std::string root_pem_;
  std::atomic<int> handshakes_{0};
  std::atomic<int> resumed_{0};
  std::thread thread_;
};

}  // namespace dz::test
