// The system's text for an errno value ("No such file or directory"), as error results carry it.
// Pure; any thread.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace dz {

inline std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The process (EMFILE) or the system (ENFILE) has no descriptor free just now: a passing
// condition, over once others are closed, so what failed with it is worth trying again.
inline bool is_descriptor_shortage(std::string_view text) {
  return text == errno_text(EMFILE) || text == errno_text(ENFILE);
}

}  // namespace dz
