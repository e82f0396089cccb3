#pragma once
// Folders that no other user of the machine can change, for code without Qt (the package library unpacks
// packages into one), and files that only root can change (a helper run with administrator rights);
// shared/qtcore/uPrivateFolder.h offers the folders to the Qt programs. Paths are UTF-8.

#include <string>

namespace qz {

// The one folder name that stands for the suite's maker, below the application-data, cache and system
// configuration folders.
inline constexpr char VendorFolder[] = "Qz6183";

// Whether Folder (links resolved) is an existing folder that this user owns and that neither group nor
// others may write, and whether every folder above it is owned by this user or root and is either not
// writable by group and others or sticky (as /tmp: others cannot move or replace what is not theirs).
bool IsPrivateDir(const std::string& Folder);

// Whether Path (absolute and normal: no "." or ".." and no doubled "/") is a regular file that only root
// can change: owned by root, not writable by group and others, and every folder above it owned by root and
// either not writable by group and others or sticky. Links are not followed: a link anywhere in the path
// fails. When false, Offender (if given) receives the file or folder that fails.
bool IsRootOwnedFile(const std::string& Path, std::string* Offender = nullptr);

// Creates Folder and every missing folder above it, each without write access for group and others
// (0755 within the umask), and returns Folder unchanged; folders that exist are left as they are.
std::string MakePrivateDir(const std::string& Folder);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty when there
// is no home either.
std::string UserCacheDir();

// "<cache folder>/Qz6183", made for this user alone (0700) when missing; empty when it is not private.
std::string PrivateCacheDir();

}  // namespace qz
