#pragma once
// Small files read whole and written whole, for code without Qt. Paths are UTF-8 (the file system's own
// bytes).
//
// Reading tells a file that is not there from one that is there but cannot be opened or read: only a file
// whose bytes were read can be judged bad, so one that merely could not be opened (no permission, a folder
// or a pipe in its place, a loop of links, an I/O error) is never taken for a broken one and never replaced.
//
// Writing replaces a file atomically: the bytes go to a new file beside it, created exclusively (a link or
// file planted at the temporary name is never followed nor reused), flushed to disk and renamed over the
// old one, so a reader sees the old file or the new one and never part of either. A link at the file's name
// is replaced, never followed, so a planted link cannot steer a save onto a file of its planter's choice.
//
// A process running as root writes nothing into another user's folders: a user's environment handed to
// root (HOME and XDG_* kept by "sudo -E") would otherwise leave root's files in that user's settings and
// let that user's links and folders steer root's writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

enum class TFileRead {
  Ok,
  Missing,     // no such file (or a path through something that is no folder)
  Unopenable,  // there, but not a regular file, or not opened or not read; its content is unknown
  TooLarge,    // read, and longer than allowed
};

// Reads the regular file Path, at most MaxBytes, into Bytes (emptied unless Ok). Error receives the reason
// for Unopenable and TooLarge.
TFileRead ReadWholeFile(const std::string& Path, size_t MaxBytes, std::string& Bytes, std::string* Error = nullptr);

// True when this process runs as root and Folder, or while it does not exist the nearest folder above it,
// belongs to another user. Folders are not made there.
bool IsOtherUsersFolder(const std::string& Folder);

// Replaces Path with Bytes atomically. A link at Path is itself replaced by the new file; the temporary
// file is ".<name>.<process id>.tmp" in Path's folder, with a number added while that name is taken. An
// existing regular file's permission bits carry over (and its owner, where this process may set it); a new
// file, or one in place of a link, gets 0666 less the umask. A Path that names a folder or anything else
// that is neither a regular file nor a link is not replaced, and as root nothing is written into a folder
// of another user (IsOtherUsersFolder). False with Error when the file was not replaced; no temporary file
// is left behind.
bool WriteFileAtomically(const std::string& Path, std::string_view Bytes, std::string* Error = nullptr);

}  // namespace qz
