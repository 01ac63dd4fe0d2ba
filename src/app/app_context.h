// The application context: the product's identity, the one window's configuration, the
// content-security policy, the embedded web assets and the window icons. Everything in it is
// fixed when the executable is built. It is built once at start-up, on the context thread, and
// only read afterwards (any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/embedded_files.h"
#include "host/host.h"

namespace dz {

inline constexpr std::string_view kProductName = "DiroZadorira";
// From the project's VERSION file, through the build.
inline constexpr std::string_view kProductVersion = DZ_PRODUCT_VERSION;
inline constexpr std::string_view kProductDescription =
    "DiroZadorira - Multi-Segmented 3D Download Manager";
inline constexpr std::string_view kMainWindowLabel = "main";

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string version_text;
  std::string package_name;  // "dirozadorira"
  std::string description;
  std::string identifier;  // reverse-domain
  std::string author;
  WindowConfig window;
  std::string content_security_policy;
  const EmbeddedFileSet* assets = nullptr;
  const EmbeddedFileSet* icons = nullptr;
};

// Panics when a built-in constant doesn't parse (a broken build, not a run-time condition).
AppContext build_app_context();

// "1.2.3" -> {1, 2, 3}; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace dz
