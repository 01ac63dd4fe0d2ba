// The failure text of a download whose transfer threw: "Task execution error: " and the
// exception's own text.
#pragma once

#include <exception>
#include <string>

namespace dz {

inline std::string task_error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("Task execution error: ") + e.what();
  } catch (...) {
    return "Task execution error: unknown exception";
  }
}

}  // namespace dz
