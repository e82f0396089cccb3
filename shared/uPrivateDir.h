#pragma once
// Folders that no other user of the machine can change, for code without Qt (the package library unpacks
// packages into one), and files that only root can change (a helper run with administrator rights);
// shared/qtcore/uPrivateFolder.h offers the folders to the Qt programs. Paths are UTF-8.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qz {

// The one folder name that stands for the suite's maker, below the application-data, cache and system
// configuration folders.
inline constexpr char VendorFolder[] = "Qz6183";

// The user and group databases as the rules below read them: the system's (whatever the name service
// serves: files, a directory server) unless a test hands in a table of its own.
struct TAccountBook {
  // The names listed as members of Group; nullopt when the group cannot be looked up.
  std::function<std::optional<std::vector<std::string>>(gid_t Group)> ListedMembers;
  // The user id of the account called Name; nullopt when there is none.
  std::function<std::optional<uid_t>(const std::string& Name)> UserId;
  // Whether an account of a user other than User has Group as its primary group; nullopt when the
  // accounts cannot all be read (the walk through them is bounded).
  std::function<std::optional<bool>(gid_t Group, uid_t User)> OtherWithPrimaryGroup;
};

// The system's databases. Safe to call from any thread.
const TAccountBook& SystemAccounts();

// Whether a user other than User belongs to Group: one listed among its members (a name that no account
// carries counts), or one whose primary group it is. A group or an account list that cannot be read counts
// as having another member.
bool GroupHasOtherMember(gid_t Group, uid_t User, const TAccountBook& Book = SystemAccounts());

// Whether Folder (links resolved) is an existing folder that this user owns and that no other user may
// write, and whether every folder above it is owned by this user or root and is either not writable by
// other users or sticky (as /tmp: others cannot move or replace what is not theirs). Others may write a
// folder that is writable for all, or writable for its group when the group has another member
// (GroupHasOtherMember over Book): a per-user private group shares nothing.
bool IsPrivateDir(const std::string& Folder, const TAccountBook& Book = SystemAccounts());

// The path without links that IsPrivateDir judged (resolved once), or empty when it refuses Folder. Work
// that follows a check goes through this path: nobody else can change a folder on it, whereas a link on
// the path as written may be another user's, repointed at any time.
std::string PrivateDirPath(const std::string& Folder, const TAccountBook& Book = SystemAccounts());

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
