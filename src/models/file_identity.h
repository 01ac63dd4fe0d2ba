// FileIdentity: which file a download created, as the file system tells files apart. The path
// alone says nothing (another program may delete the file and save its own under that name), and
// neither does the inode number alone: ext4 hands a freed inode number to the very next file it
// creates. So the identity is the device, the inode, the inode's generation and its birth time
// (each of the last two 0 where the file system keeps none). Plain value.
//
// The state file keeps it beside "file_created" as the text "device:inode:generation:birth_ns".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t generation = 0;
  std::uint64_t birth_ns = 0;  // nanoseconds since the Unix epoch

  // All zero: the download has chosen the name of the file it is about to create, but the file's
  // identity was not known when this was saved. Only an empty file, or one that carries the
  // download's owner mark (set right after the file is made), can then be its own.
  bool pending() const { return inode == 0; }
  bool operator==(const FileIdentity&) const = default;
};

std::string to_text(const FileIdentity& identity);
// The identity of a text written by to_text(); any other text reads as the pending identity
// (nothing known, so only an empty or owner-marked file at the path is the download's own).
FileIdentity file_identity_from_text(std::string_view text);

}  // namespace dz
