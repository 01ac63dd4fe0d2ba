#include "headless/json_lines.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "host/bridge_router.h"

namespace dz {
namespace {

// Counts the requests still waiting for their answer and writes answers one line at a time.
class AnswerLines {
 public:
  explicit AnswerLines(std::ostream& out) : out_(out) {}

  void expect_one() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }

  void write(const std::string& id_text, const std::string& envelope) {
    std::lock_guard lock(mutex_);
    // The envelope is an object; the id goes in front of its members.
    out_ << "{\"id\":" << id_text << ',' << std::string_view(envelope).substr(1) << '\n'
         << std::flush;
    if (--pending_ == 0) all_answered_.notify_all();
  }

  void wait_for_all() {
    std::unique_lock lock(mutex_);
    all_answered_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable all_answered_;
  std::size_t pending_ = 0;
};

// The request's id as JSON text; an id nested too deeply to echo safely answers as null.
std::string id_of(const std::string& line) {
  std::string member;  // the member of the request being read
  bool id_too_deep = false;
  auto shallow = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::key && depth == 1) member = value.get<std::string>();
    if (depth < kMaxJsonNesting || (event != Event::object_start && event != Event::array_start)) {
      return true;
    }
    id_too_deep |= member == "id";
    return false;
  };
  const auto parsed = nlohmann::json::parse(line, shallow, /*allow_exceptions=*/false);
  if (id_too_deep || !parsed.is_object()) return "null";
  auto id = parsed.find("id");
  if (id == parsed.end()) return "null";
  return id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

void run_json_lines(std::istream& in, std::ostream& out, CommandHandler& handler, Host& platform) {
  auto answers = std::make_shared<AnswerLines>(out);
  std::string line;
  while (std::getline(in, line)) {
    if (is_blank(line)) continue;
    answers->expect_one();
    auto deliver = [answers, id_text = id_of(line)](std::string envelope) {
      answers->write(id_text, envelope);
    };
    platform.post_to_ui([&handler, &platform, line, deliver = std::move(deliver)]() mutable {
      route_bridge_message(line, platform, handler, std::move(deliver));
    });
  }
  answers->wait_for_all();
}

}  // namespace dz
