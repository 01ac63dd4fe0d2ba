/*
 * Makes a unique folder under the temporary directory with mkdtemp and removes it, with everything
 * in it, on destruction.
 */
#include "support/sandbox.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace dz::test {

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dz-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Gives the owner back full rights on the root first, so a test that took them away still has
  // its folder removed. Errors are ignored.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

}  // namespace dz::test
