// Who may drive the headless HTTP server. Only the holder of the access token: any web page the
// user opens can reach a loopback port, so a request is refused, before its body is read, unless
// it carries
//   Host: 127.0.0.1:<port> or localhost:<port>     (403 otherwise: a rebound DNS name)
//   no Origin, or the origin http://127.0.0.1:<port> or http://localhost:<port>  (403 otherwise)
//   Authorization: Bearer <token>                  (401 otherwise)
//   Content-Type: application/json                 (415 otherwise)
// A page of another origin cannot send that header or that type without a CORS preflight, which
// gets no CORS headers back. A request that passes must also be a POST (405 otherwise) to a path
// under kInvokePrefix (404 otherwise).
//
// Pure but for new_access_token, which reads the system's random source; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "headless/http_connection.h"

namespace dz {

// The path of a command: kInvokePrefix followed by the command's name.
inline constexpr std::string_view kInvokePrefix = "/invoke/";

// 32 bytes from the system's cryptographic random source, as 64 lower-case hex digits; an error
// when the source fails.
Result<std::string> new_access_token();

// Why `head` may not reach a command of the server on 127.0.0.1:`port` guarded by `token`, as the
// answer to give; nullopt when it may. The token is compared in constant time.
std::optional<HttpResponse> refusal(const RequestHead& head, std::string_view token,
                                    std::uint16_t port);

}  // namespace dz
