// atomic_write: replaces a file with new bytes so that readers, and the disk after a power cut,
// see either the old content or the new, never a mix. The bytes go to "<stem>.tmp.<uuid>" beside
// the target (the target's extension replaced), created with mode 0600 (the files hold addresses
// with passwords and tokens), which is flushed to the disk, renamed over the target, and then the
// folder entry is flushed too. When writing or renaming fails the temporary
// file is removed and the error returned; the target keeps its previous content. A missing folder
// is made first, with mode 0700 (its error, when that fails, is the one returned).
//
// Blocking; callable from any thread. Concurrent calls on one target each use their own temporary
// name, and the last rename wins.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace dz {

// The temporary name of one write: the path with its extension replaced by "tmp.<uuid>".
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

Status atomic_write(const std::filesystem::path& path, std::string_view bytes);
// The same with the bytes given as pieces, written one after another (a long text kept in parts
// need not be joined first).
Status atomic_write(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// The same, but when `keep_old` the target's previous content is left under a temporary name
// (returned; empty when there was none or the name could not be made) instead of being freed
// inside the rename, which for a file of many megabytes is a large part of the write. The caller
// removes it when nothing waits on that; remove_stale_temporaries() removes one left behind.
Result<std::filesystem::path> atomic_write_keeping_old(const std::filesystem::path& path,
                                                       std::span<const std::string_view> pieces,
                                                       bool keep_old);

// True when `name` is a temporary name of `target`: its stem, ".tmp." and a version-4 UUID in
// hyphenated lower case.
bool is_temporary_name_of(const std::filesystem::path& target, std::string_view name);

// Removes the temporary files of `target` that a write killed half-way left behind (regular files
// whose names pass is_temporary_name_of; nothing else in the folder is touched). For start-up,
// before anything writes the target; errors are ignored.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace dz
