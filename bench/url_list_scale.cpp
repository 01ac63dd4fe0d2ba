// dz_url_list_scale: what parsing a long URL list costs (the import dialog parses the whole text
// again as it changes). For each N, times parse_url_list_content on N lines of three shapes,
// median of RUNS:
//   one_name_url    every line's address ends in the same file name
//   one_name_given  every line gives the same name after "|"
//   distinct        every line ends in a file name of its own
// For benchmarks only.
//
//   dz_url_list_scale [--runs R] N...
//
// Prints one "lines=N shape=S ms=T" line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "importer/url_list.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_list(std::size_t n, const std::string& shape) {
  std::string text;
  text.reserve(n * 48);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string tag = std::to_string(i);
    if (shape == "one_name_url") {
      text += "https://mirror" + tag + ".example/pub/same.iso\n";
    } else if (shape == "one_name_given") {
      text += "https://mirror.example/get?id=" + tag + " | same.iso\n";
    } else {
      text += "https://mirror.example/pub/file" + tag + ".iso\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else {
      sizes.push_back(std::stoul(arg));
    }
  }
  if (sizes.empty()) sizes = {20000, 40000, 100000};
  for (const std::size_t n : sizes) {
    for (const char* shape : {"distinct", "one_name_url", "one_name_given"}) {
      const std::string text = make_list(n, shape);
      std::vector<double> times;
      std::size_t entries = 0;
      for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        entries = dz::parse_url_list_content(text).size();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::sort(times.begin(), times.end());
      std::printf("lines=%zu shape=%s ms=%.1f entries=%zu\n", n, shape, times[times.size() / 2],
                  entries);
      std::fflush(stdout);
    }
  }
  return 0;
}
