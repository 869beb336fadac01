// The one home of the rules for files that hold user data or secrets: mode
// 0600, no symbolic link followed, and a whole-file write that leaves either
// the old file or the new one, never a mix. Also the two meanings of "the
// file exists".
#pragma once

#include <string>
#include <string_view>

struct stat;

namespace platform {

// Replaces path with bytes: a new file with a unique name in the same
// directory (O_CREAT|O_EXCL|O_NOFOLLOW, 0600, or 0700 for a program),
// written, fdatasync'ed and renamed over path, and the directory synced. A
// symbolic link at path is replaced, its target never touched. On failure
// path is unchanged, no temporary file is left, errno says why and false
// comes back; false also when only the directory could not be synced (the
// new bytes are then in place, but the rename may not survive a power cut).
bool WritePrivateFile(const std::string& path, std::string_view bytes, bool executable = false);

// As WritePrivateFile, but the new file only takes a name that is free
// (a second name for the temporary, never a replacement): EEXIST when
// something, a link included, is already there, which then stays as it was.
bool CreatePrivateFile(const std::string& path, std::string_view bytes);

// Makes what path names private to the user through a descriptor of its
// own (O_NOFOLLOW: a symbolic link put in its place is refused with ELOOP,
// never followed): a directory 0700, a regular file 0700 when executable,
// else 0600; anything else EINVAL. False with errno when the mode could not
// be set or the descriptor not be closed.
bool MakePrivate(const std::string& path, bool executable = false);

// Gives the user's own regular file the owner's run bit, its other bits
// kept, through a descriptor as MakePrivate does. False with errno.
bool AddOwnerRunBit(const std::string& path);

// Opens a file that is written in place (the database, the wiper): flags as
// for open(2) (O_RDONLY/O_WRONLY/O_RDWR with O_CREAT, O_TRUNC, O_APPEND,
// O_EXCL, O_NONBLOCK); O_NOFOLLOW and O_CLOEXEC are always added. Refuses
// what is not a regular file (EISDIR for a directory, EINVAL otherwise)
// before any truncation, and sets mode 0600 on the descriptor (a file of
// another user opened read-only keeps its mode). -1 with errno on failure.
int OpenPrivateFile(const std::string& path, int flags);
// The same with flock(lock) taken at once, before the checks, and the
// descriptor's fstat as it stands with the lock held (and after any change
// of mode or truncation) into *opened.
int OpenPrivateFile(const std::string& path, int flags, int lock, struct stat* opened);

// A regular file is there to be read (a link is followed), as a user means
// "the file exists".
bool FileExists(const std::string& path);

// Something has this name, a dangling link included: the name is not free
// for a new file or a rename.
bool PathTaken(const std::string& path);

} // namespace platform
