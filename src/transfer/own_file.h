// Which file is a download's own: the one it created, known by its FileIdentity, never simply
// whatever is at its path. Before a download writes into, resizes or deletes anything at its path,
// the file there is looked up here and compared with what the download recorded. Pure functions
// over blocking file calls; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "models/download_item.h"
#include "models/file_identity.h"

namespace dz {

// The texts a download ends Failed with when its file was changed underneath it: cut, grown,
// rewritten or replaced by another file or folder; or removed (the path follows this text).
inline constexpr std::string_view kFileChanged =
    "The file was changed by another program during the download";
inline constexpr std::string_view kFileGone = "Downloaded file no longer exists: ";

// The identity of the file open at `fd`: device and inode from fstat, the birth time where the
// file system keeps one (statx), the generation where it has one (FS_IOC_GETVERSION). nullopt
// when the descriptor cannot be looked at.
std::optional<FileIdentity> identity_of(int fd);

// The extended attribute a run sets on the file it creates, right after creating it, to the
// download's id. It lets the download know that file as its own while its identity is not yet in
// the state file, so the run need not write the whole list between making the file and its first
// byte. Only consulted for a pending identity; other programs' files never carry our id.
inline constexpr const char* kOwnerMark = "user.dirozadorira.download";

// Sets the owner mark on the file open at `fd`; false when the file system keeps no such
// attributes (or refuses this one): the identity must then reach the state file before any byte.
bool mark_own_file(int fd, const std::string& id);
// The owner mark of the file open at `fd`; empty when it has none.
std::string owner_mark_of(int fd);

struct FoundFile {
  FileIdentity identity;
  std::uint64_t length = 0;
  std::string owner_mark;  // the file's owner mark, empty when none
};

// The regular file at `path` (a link there is not followed and counts as none), looked at through
// a read-only descriptor of its own. nullopt when there is no regular file or it cannot be opened.
std::optional<FoundFile> find_regular_file(const std::string& path);

// Opening a file a command reads or hands on (a checksum, opening it with its application).
enum class ReadRefusal {
  None,
  Missing,          // nothing at the path
  NotARegularFile,  // a link, a folder, a FIFO, a device or a socket
  NotOwn,           // a regular file, but not the one the download created
  Failed,           // the system refused the open
};
struct ReadOpening {
  UniqueFd file;  // open for reading when `refusal` is None
  ReadRefusal refusal = ReadRefusal::None;
  std::string error;  // the system's text, kNotARegularFile or kNotOwnFile
};

// The text for a download whose path holds a file it did not create (another download's, or
// another program's).
inline constexpr std::string_view kNotOwnFile =
    "The file at the download's path is not the one it downloaded";

// Opens the regular file at `path` for reading without following a link at its last component
// and without blocking on a FIFO (the descriptor is blocking again once it is known to be a
// regular file).
ReadOpening open_for_reading(const std::string& path);
// open_for_reading() of the download's path, refused as NotOwn unless the file there is the one
// the download created (file_created, and is_own_file()).
ReadOpening open_own_file_for_reading(const DownloadItem& item);

// True when `found` is the file the download `id`, which records `recorded`, created:
// - nullopt (a state file from before identities were kept): any regular file, as then;
// - pending (the name was chosen, the file's identity not saved yet): an empty file, or one that
//   carries the download's owner mark;
// - otherwise: exactly that identity.
bool is_own_file(const std::string& id, const std::optional<FileIdentity>& recorded,
                 const FoundFile& found);

// The download created the file now at its path (file_created, and the file there is its own).
bool owns_file_at_path(const DownloadItem& item);

// The download no longer owns anything at its path.
void disown_file(DownloadItem& item);

}  // namespace dz
