// The JSON-lines mode of dz-headless: one request per input line,
//   {"id":N,"cmd":"<name>","args":{...}}
// answered by one line per request, in the order the commands finish,
//   {"id":N,"ok":true,"value":...}   or   {"id":N,"ok":false,"error":"..."}
// The id is echoed as given (null when the line has none or is not JSON). Blank lines are
// skipped. Commands are handed to the handler on the platform's UI thread.
#pragma once

#include <istream>
#include <ostream>

#include "host/command_handler.h"
#include "host/host.h"

namespace dz {

// Reads `in` to its end, then waits until every request has been answered. Answers are written
// whole, one line each, and flushed.
void run_json_lines(std::istream& in, std::ostream& out, CommandHandler& handler, Host& platform);

}  // namespace dz
