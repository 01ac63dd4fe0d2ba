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
// condition, over once others are closed, so what failed with it is worth trying again. `text` is
// the system's text alone or the end of an error text ("Failed to create ...: <text>").
inline bool is_descriptor_shortage(std::string_view text) {
  for (const int error : {EMFILE, ENFILE}) {
    const std::string shortage = errno_text(error);
    if (text == shortage || (text.ends_with(shortage) && text.size() >= shortage.size() + 2 &&
                             text.substr(text.size() - shortage.size() - 2, 2) == ": ")) {
      return true;
    }
  }
  return false;
}

}  // namespace dz
