/*
 * Prefers the prewritten text when it is set, otherwise serializes the JSON value; the rvalue form
 * moves the text out.
 */
#include "base/json_text.h"
#include "commands/command_context.h"

namespace dz {

std::string CommandAnswer::compact_text() && {
  if (text_) return std::move(*text_);
  return to_compact_text(value_);
}

std::string CommandAnswer::compact_text() const& {
  if (text_) return *text_;
  return to_compact_text(value_);
}

}  // namespace dz
