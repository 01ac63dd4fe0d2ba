// The system's text for an errno value ("No such file or directory"), as error results carry it.
// Pure; any thread.
#pragma once

#include <string>
#include <system_error>

namespace dz {

inline std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace dz
