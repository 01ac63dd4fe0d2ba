// The benchmarks' loopback HTTPS server has a certificate from a root of their own: a driver run
// with DZ_BENCH_ROOTS=FILE trusts the PEM certificates in FILE besides the built-in roots. The
// program itself never does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/http_client.h"

namespace dz::bench {

// False (after a message) when DZ_BENCH_ROOTS names a file without a certificate.
inline bool trust_bench_roots() {
  const char* path = std::getenv("DZ_BENCH_ROOTS");
  if (!path || !*path) return true;
  std::ifstream in(path, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (dz::trust_additional_roots(pem)) return true;
  std::fprintf(stderr, "DZ_BENCH_ROOTS: no certificate in %s\n", path);
  return false;
}

}  // namespace dz::bench
