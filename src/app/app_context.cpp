/*
 * Turns the build's version text into three numbers and fills the application context from fixed
 * constants, the window's size limits and start page, the content-security policy and the two
 * embedded file sets; build_app_context panics when that version doesn't parse.
 */
#include "app/app_context.h"

#include <charconv>

#include "app/panic.h"

namespace dz::embedded {
extern const EmbeddedFileSet ui_assets;  // generated from ui/dist (or the fallback page)
extern const EmbeddedFileSet app_icons;  // generated from icons/
}  // namespace dz::embedded

namespace dz {

namespace {

// Seven directives; 'self' is the app's own origin. The font service's two origins stay allowed
// for pages that link its style sheets.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com data:; "
    "img-src 'self' data: https: blob:; "
    "connect-src 'self' http: https: ws:; "
    "media-src 'self' data: blob:;";

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // A digit must come first, so from_chars never sees a sign: "-1.2.3" and "+1.2.3" both answer
    // nothing.
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    // A zero may only stand alone: "0.2.3" parses, but "01.2.3" does not.
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    const auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // A part too large for an int gives result_out_of_range, which also answers nothing.
    if (ec != std::errc{}) return std::nullopt;
    p = next;
  }
  // Text after the third number is refused, so "1.2.3-beta" gives nothing.
  if (p != end) return std::nullopt;
  return v;
}

AppContext build_app_context() {
  AppContext c;
  c.product_name = kProductName;
  c.version_text = kProductVersion;
  const auto version = parse_semantic_version(kProductVersion);
  if (!version) panic("invalid version " + std::string(kProductVersion));
  c.version = *version;
  c.package_name = "dirozadorira";
  c.description = kProductDescription;
  c.identifier = "org.dirozadorira.DiroZadorira";
  c.author = "The DiroZadorira developers";
  c.window = WindowConfig{
      .label = std::string(kMainWindowLabel),
      .title = std::string(kProductDescription),
      .width = 1240,
      .height = 820,
      .min_width = 980,
      .min_height = 650,
      .page = "index.html",
  };
  c.content_security_policy = kContentSecurityPolicy;
  // Non-owning pointers to the generated sets, which have static storage and so outlive every
  // context.
  c.assets = &embedded::ui_assets;
  c.icons = &embedded::app_icons;
  return c;
}

}  // namespace dz
