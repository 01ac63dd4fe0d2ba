// JsonWriter: writes JSON text straight from values, with no document tree in between, in the same
// two layouts as json_text.h (indented two spaces with ": " after keys, or compact) and byte for
// byte what nlohmann's dump writes for the same values (doubles passed through json_number()
// first): numbers in its shortest round-trip form,
// strings escaped the same way, invalid UTF-8 replaced. For long lists (the state file, the list
// reply), where building the tree costs more than the text. Not thread-safe; one writer per text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// A double as a JSON text can hold it: JSON has no NaN or infinity (a dump writes them as null,
// which no reader takes for a number), so NaN becomes 0 and an infinity the largest finite double
// of its sign. Finite values are returned as they are. Every double that goes into a text this
// program reads back passes through here.
double json_number(double number);

class JsonWriter {
 public:
  enum class Layout { Indented, Compact };

  explicit JsonWriter(Layout layout) : indented_(layout == Layout::Indented) {}

  // Containers; a key must come before each value inside an object.
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::uint64_t number);
  void value(std::int64_t number);
  void value(double number);  // NaN and infinities as json_number() makes them
  void value(bool flag);
  void null();
  // Text that already is one compact JSON value, inserted as it is.
  void raw_value(std::string_view json);

  template <typename T>
  void value(const std::optional<T>& maybe) {
    if (maybe) {
      value(*maybe);
    } else {
      null();
    }
  }

  // key(name) then value(v).
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void line_break(std::size_t depth);

  bool indented_;
  bool after_key_ = false;
  std::vector<std::size_t> counts_;  // elements written so far in each open container
  std::string out_;
};

}  // namespace dz
