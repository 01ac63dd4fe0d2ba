/*
 * Parses absolute URL text into a Url and serializes it back, following the WHATWG URL Standard's
 * basic URL parser without a base URL. parse_url trims controls and spaces from both ends and
 * drops tabs and newlines. A Parser then walks the text once through a state machine, taking one
 * character per step plus an extra step that stands for end of input; a state rewinds the position
 * so the next state re-reads a character. Hosts go through parse_host, which handles bracketed
 * IPv6, opaque hosts of non-special schemes, and domains that may turn out to be IPv4 numbers.
 * Url::href rebuilds the text from the parsed parts.
 */
#include "naming/url.h"

#include <array>
#include <charconv>
#include <cstddef>

#include "base/ascii.h"
#include "base/hex.h"

namespace dz {

namespace {

// ---------------------------------------------------------------------------------------------
// Character classes and percent-encode sets

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Query, SpecialQuery, Path and Userinfo each extend the set before them; Fragment is built
// separately.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes outside 0x20..0x7E belong to every set. Some examples: '{' is encoded in Path and Userinfo
// but not in Query, '\'' only in SpecialQuery, and '/' only in Userinfo.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  const bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  if (set == EncodeSet::Fragment) return fragment;
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Bytes of non-ASCII characters are always in the set, so encoding byte by byte equals
// encoding the UTF-8 form of each code point.
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out.push_back('%');
      hex::append_byte(out, c, hex::Letters::Upper);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must be present. A lone or bad '%' is copied and scanning resumes at the next
    // byte, so "%%41" gives "%A".
    if (in[i] == '%' && i + 2 < in.size() && hex::is_digit(in[i + 1]) && hex::is_digit(in[i + 2])) {
      out.push_back(
          static_cast<char>(hex::digit_value(in[i + 1]) * 16 + hex::digit_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // '%' is tested after decoding, so both a stray '%' and an encoded "%25" make a domain fail; C0
  // controls and DEL fail too.
  return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // These are the ports of the special schemes other than file. A port equal to the default is
  // dropped while parsing.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  // file is special even though it has no default port.
  return scheme == "file" || default_port(scheme).has_value();
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  // "C:" always counts. "C|" counts only when normalized_only is false.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// Checked on the percent-encoded segment, so the "%2e" spellings count as dots, in either letter
// case.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && ascii::to_lower(s[2]) == 'e');
}

bool is_double_dot(std::string_view s) {
  const std::string l = ascii::to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// ---------------------------------------------------------------------------------------------
// Hosts

std::vector<std::string_view> split(std::string_view s, char sep) {
  // Always returns at least one part: "" gives {""} and "a..b" gives {"a", "", "b"}. Callers rely
  // on back() existing.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Values above 2^40 are clamped: they fail every range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // A "0x"/"0X" prefix means hexadecimal and a leading 0 means octal. So "0x7f" gives 127, "010"
  // gives 8, and "09" fails. A bare "0x" leaves no digits and gives 0.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && hex::is_digit(c)) {
      digit = hex::digit_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // The clamp also keeps value * 16 within 64 bits.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  // One trailing dot is ignored. The result is true when the last label is all decimal digits or
  // parses as an IPv4 number, so "a.0x1" counts and is then passed to parse_ipv4, which fails on
  // "a".
  std::vector<std::string_view> parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split(input, '.');
  // One trailing dot is allowed, so "1.2.3.4." reads as four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte; the last part fills the remaining bytes.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t count = numbers.size();
  // With count parts, the last may hold 5 - count bytes. "127.1" gives 127 and 1 < 2^24, so the
  // result is 127.0.0.1. "0x7f000001" alone must be below 2^32 and gives the same address.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// address holds the eight 16-bit pieces, piece is the next one to fill, and compress is the index
// just after "::" (-1 when there is none). The text arrives without brackets, and at() gives '\0'
// past the end so lookahead needs no bounds check. During the scan "::" counts as one piece; the
// pieces after it are moved to the end afterwards.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  // A leading ':' is only accepted as part of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < input.size()) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    // At most four hex digits make one piece. A fifth digit is not consumed and then fails as an
    // unexpected character.
    while (length < 4 && p < input.size() && hex::is_digit(input[p])) {
      value = value * 16 + hex::digit_value(input[p]);
      ++p;
      ++length;
    }
    // A '.' after digits starts an embedded IPv4 address. The digits are re-read as decimal, and
    // two pieces of room must be left.
    if (p < input.size() && input[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (p >= input.size() || !is_digit(input[p])) return std::nullopt;
        while (p < input.size() && is_digit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (p < input.size() && input[p] == ':') {
      ++p;
      // A single ':' cannot end the address.
      if (p >= input.size()) return std::nullopt;
    } else if (p < input.size()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after "::" to the end, last first. "::1" has compress 1 and piece 2,
  // so address[1] is swapped into address[7]. Without "::" exactly eight pieces are needed.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialize: compress the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  // best_len starts at 1, so only runs of two or more zero pieces are compressed, and only a
  // strictly longer run replaces an earlier one.
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The previous piece already wrote its ':', so only one more is added unless the run starts at
    // piece 0. For example, 1,0,0,0,0,0,0,2 prints "1::2", and "::1" prints as such.
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char digits[4];
    // Lowercase hex with no leading zeros; four characters fit any 16-bit value.
    const auto end = std::to_chars(digits, digits + sizeof digits, address[i], 16).ptr;
    out.append(digits, end);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Returns the serialized host, or nullopt with error set. Bracketed text must be IPv6. A
// non-special scheme keeps an opaque host, percent-encoding only controls and non-ASCII bytes. A
// special one is percent-decoded and ASCII-lowercased, then checked as a domain, or as IPv4 when
// it ends in a number.
std::optional<std::string> parse_host(std::string_view input, bool special, std::string& error) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      error = "invalid IPv6 address";
      return std::nullopt;
    }
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) error = "invalid IPv6 address";
    return v6;
  }
  if (!special) {
    for (char c : input) {
      // An opaque host may keep '%' as written.
      if (is_forbidden_host_char(c) && c != '%') {
        error = "invalid host character";
        return std::nullopt;
      }
    }
    std::string out;
    percent_encode_append(out, input, EncodeSet::C0Control);
    return out;
  }
  std::string domain = percent_decode(input);
  for (char& c : domain) c = ascii::to_lower(c);
  if (domain.empty()) {
    error = "empty host";
    return std::nullopt;
  }
  for (char c : domain) {
    if (is_forbidden_domain_char(c)) {
      error = "invalid domain character";
      return std::nullopt;
    }
  }
  if (ends_in_a_number(domain)) {
    auto v4 = parse_ipv4(domain);
    if (!v4) error = "invalid IPv4 address";
    return v4;
  }
  return domain;
}

// ---------------------------------------------------------------------------------------------
// The basic URL parser, without a base URL and without a state override.

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Holds the preprocessed input, the position p_ and the Url being filled. run() drives the parse,
// while set_host and shorten_path update url_ for the host and ".." steps.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  // buffer collects the scheme, authority, host, port, path segment or query being read. The flags
  // carry over between characters of the authority and host. A state that wants its current
  // character read by the next state decrements p_ before switching.
  std::optional<Url> run(std::string& error) {
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // One past the end stands for the EOF code point.
    for (p_ = 0; p_ <= input_.size(); ++p_) {
      const bool eof = p_ == input_.size();
      const char c = eof ? '\0' : input_[p_];
      // A backslash counts as a slash only for special schemes. While the scheme is still being
      // read, url_ has no scheme, so nothing is special yet.
      const bool slash = !eof && (c == '/' || (url_.is_special() && c == '\\'));
      const bool end_of_authority = eof || slash || c == '?' || c == '#';
      switch (state) {
        case State::SchemeStart:
          // Without a base URL, the input must begin with a letter.
          if (!eof && is_alpha(c)) {
            buffer.push_back(ascii::to_lower(c));
            state = State::Scheme;
          } else {
            return fail(error, "relative URL without a base");
          }
          break;

        case State::Scheme:
          if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer.push_back(ascii::to_lower(c));
          } else if (!eof && c == ':') {
            url_.scheme = std::move(buffer);
            buffer.clear();
            if (url_.scheme == "file") {
              state = State::File;
            } else if (url_.is_special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (p_ + 1 < input_.size() && input_[p_ + 1] == '/') {
              state = State::PathOrAuthority;
              ++p_;
            } else {
              url_.opaque_path = std::string();
              state = State::OpaquePath;
            }
          } else {
            return fail(error, "relative URL without a base");
          }
          break;

        case State::SpecialAuthoritySlashes:
          // Two slashes are skipped. Otherwise the character is re-read, so "http:example.com"
          // still reaches the authority with host example.com.
          if (c == '/' && p_ + 1 < input_.size() && input_[p_ + 1] == '/') {
            ++p_;
          } else {
            --p_;
          }
          state = State::SpecialAuthorityIgnoreSlashes;
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (eof || (c != '/' && c != '\\')) {
            --p_;
            state = State::Authority;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/' && !eof) {
            state = State::Authority;
          } else {
            --p_;
            state = State::Path;
          }
          break;

        case State::Authority:
          if (!eof && c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // Only the first ':' separates user name from password; later ones become part of
              // the password.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_append(password_token_seen ? url_.password : url_.username,
                                    std::string_view(&b, 1), EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (end_of_authority) {
            if (at_sign_seen && buffer.empty()) return fail(error, "missing host");
            p_ -= buffer.size() + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(c);
          }
          break;

        case State::Host:
          // Colons inside [...] belong to an IPv6 address, not a port.
          if (!eof && c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(error, "empty host");
            if (!set_host(buffer, error)) return std::nullopt;
            buffer.clear();
            state = State::Port;
          } else if (end_of_authority) {
            --p_;
            if (url_.is_special() && buffer.empty()) return fail(error, "empty host");
            if (!set_host(buffer, error)) return std::nullopt;
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(c);
          }
          break;

        case State::Port:
          if (!eof && is_digit(c)) {
            buffer.push_back(c);
          } else if (end_of_authority) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                if (port > 65535) return fail(error, "invalid port number");
              }
              if (default_port(url_.scheme) == port) {
                url_.port.reset();
              } else {
                url_.port = static_cast<std::uint16_t>(port);
              }
              buffer.clear();
            }
            --p_;
            state = State::PathStart;
          } else {
            // Any other character, such as a letter, fails the port.
            return fail(error, "invalid port number");
          }
          break;

        case State::File:
          // A file URL always gets a host, empty unless one is given.
          url_.host = std::string();
          if (!eof && (c == '/' || c == '\\')) {
            state = State::FileSlash;
          } else {
            --p_;
            state = State::Path;
          }
          break;

        case State::FileSlash:
          if (!eof && (c == '/' || c == '\\')) {
            state = State::FileHost;
          } else {
            --p_;
            state = State::Path;
          }
          break;

        case State::FileHost:
          if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer)) {
              // "file://C:/x": the drive letter belongs to the path; the buffer carries over.
              state = State::Path;
            } else if (buffer.empty()) {
              url_.host = std::string();
              state = State::PathStart;
            } else {
              if (!set_host(buffer, error)) return std::nullopt;
              // A localhost host is written as an empty host.
              if (url_.host == "localhost") url_.host = std::string();
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(c);
          }
          break;

        case State::PathStart:
          // For special schemes the path always starts here. A leading slash is consumed, and any
          // other character is re-read as part of the path.
          if (url_.is_special()) {
            state = State::Path;
            if (!slash) --p_;
          } else if (!eof && c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (!eof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;

        case State::Path:
          if (eof || slash || c == '?' || c == '#') {
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.path.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url_.path.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // A drive letter as the first file segment is written with ':', so "C|" becomes
              // "C:".
              if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              url_.path.push_back(buffer);
            }
            buffer.clear();
            if (c == '?' && !eof) {
              url_.query = std::string();
              state = State::Query;
            } else if (c == '#' && !eof) {
              url_.fragment = std::string();
              state = State::Fragment;
            }
          } else {
            // Encoded one byte at a time, so a multi-byte character becomes one %XX per byte.
            percent_encode_append(buffer, std::string_view(&input_[p_], 1), EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (!eof && c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (!eof) {
            // An opaque path only encodes controls and non-ASCII bytes.
            percent_encode_append(*url_.opaque_path, std::string_view(&input_[p_], 1),
                                  EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if (eof || c == '#') {
            // The query is encoded as a whole once it ends, and special schemes also encode the
            // apostrophe: "?a b'" on http gives "a%20b%27".
            percent_encode_append(*url_.query, buffer,
                                  url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer.clear();
            if (!eof) {
              url_.fragment = std::string();
              state = State::Fragment;
            }
          } else {
            buffer.push_back(c);
          }
          break;

        case State::Fragment:
          if (!eof) {
            percent_encode_append(*url_.fragment, std::string_view(&input_[p_], 1),
                                  EncodeSet::Fragment);
          }
          break;
      }
    }
    if (state == State::SchemeStart || state == State::Scheme) {
      return fail(error, "relative URL without a base");
    }
    return std::move(url_);
  }

 private:
  std::optional<Url> fail(std::string& error, const char* text) {
    error = text;
    return std::nullopt;
  }

  bool set_host(const std::string& buffer, std::string& error) {
    auto host = parse_host(buffer, url_.is_special(), error);
    if (!host) return false;
    url_.host = std::move(*host);
    return true;
  }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_windows_drive_letter(url_.path[0], /*normalized_only=*/true)) {
      return;
    }
    if (!url_.path.empty()) url_.path.pop_back();
  }

  std::string input_;
  std::size_t p_ = 0;  // wraps below 0 on "decrease pointer" at 0; the loop's ++ brings it back
  Url url_;
};

std::string preprocess(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

// Segments a and c give "/a/c"; an empty list gives "".
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const std::string& segment : path) out.append("/").append(segment);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Credentials are written only when one of them is non-empty, and the ':' only with a
    // password.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    // Ports equal to the default were dropped while parsing, so any port still set is printed.
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input, std::string* error) {
  // error may be null; messages then go to a local string.
  std::string ignored;
  Parser parser(preprocess(input));
  return parser.run(error ? *error : ignored);
}

}  // namespace dz
