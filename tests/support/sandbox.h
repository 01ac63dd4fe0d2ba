// A fresh temporary folder per test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>

namespace dz::test {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return root_ / rel; }

 private:
  std::filesystem::path root_;
};

}  // namespace dz::test
