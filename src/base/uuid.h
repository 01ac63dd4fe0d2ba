// Random version-4 UUIDs in hyphenated lower-case text (download ids, temporary file names).
// Thread-safe.
#pragma once

#include <string>

namespace dz {

std::string new_uuid_v4();

}  // namespace dz
