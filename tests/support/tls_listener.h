// A TLS endpoint on 127.0.0.1 with a freshly made self-signed certificate, which no public root
// vouches for. It accepts connections and runs the TLS handshake, nothing more, so a client
// that verifies certificates must refuse it. Stops and joins in its destructor.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace dz::test {

class TlsListener {
 public:
  TlsListener();
  ~TlsListener();
  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  std::string url(const std::string& path) const;  // "https://127.0.0.1:<port>" + path

 private:
  void run();

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX*
  std::thread thread_;
};

}  // namespace dz::test
