#include "uPrivateDir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Records of the name service come in a buffer of the caller's; a record larger than this is refused.
constexpr size_t kFirstRecordBuffer = 16 * 1024;
constexpr size_t kMaxRecordBuffer = 4 * 1024 * 1024;
// A directory server may list very many accounts; past this many the walk gives up (and the group counts as
// shared).
constexpr long kMaxAccounts = 1000000;

// Calls Lookup (a getXXX_r call: 0 or an error number) with a buffer that grows while it is too small.
template <typename TLookup>
int WithRecordBuffer(std::vector<char>& Buffer, TLookup Lookup) {
  if (Buffer.empty()) Buffer.resize(kFirstRecordBuffer);
  for (;;) {
    const int error = Lookup(Buffer.data(), Buffer.size());
    if (error != ERANGE || Buffer.size() >= kMaxRecordBuffer) return error;
    Buffer.resize(Buffer.size() * 2);
  }
}

std::optional<std::vector<std::string>> SystemListedMembers(gid_t Group) {
  std::vector<char> buffer;
  group entry {};
  group* found = nullptr;
  const int error =
      WithRecordBuffer(buffer, [&](char* Data, size_t Size) { return ::getgrgid_r(Group, &entry, Data, Size, &found); });
  if (error != 0 || !found) return std::nullopt;
  std::vector<std::string> names;
  for (char** member = entry.gr_mem; member && *member; ++member) names.emplace_back(*member);
  return names;
}

std::optional<uid_t> SystemUserId(const std::string& Name) {
  std::vector<char> buffer;
  passwd entry {};
  passwd* found = nullptr;
  const int error = WithRecordBuffer(
      buffer, [&](char* Data, size_t Size) { return ::getpwnam_r(Name.c_str(), &entry, Data, Size, &found); });
  if (error != 0 || !found) return std::nullopt;
  return entry.pw_uid;
}

std::optional<bool> SystemOtherWithPrimaryGroup(gid_t Group, uid_t User) {
  // The walk's position is the process's own: one walk at a time.
  static std::mutex walking;
  const std::lock_guard lock(walking);
  ::setpwent();
  std::vector<char> buffer;
  std::optional<bool> answer;
  for (long count = 0; count < kMaxAccounts; ++count) {
    passwd entry {};
    passwd* found = nullptr;
    const int error =
        WithRecordBuffer(buffer, [&](char* Data, size_t Size) { return ::getpwent_r(&entry, Data, Size, &found); });
    if (error == ENOENT || (error == 0 && !found)) {
      answer = false;  // every account read
      break;
    }
    if (error != 0) break;
    if (entry.pw_gid == Group && entry.pw_uid != User) {
      answer = true;
      break;
    }
  }
  ::endpwent();
  return answer;
}

// Whether users other than Owner may write into the folder Info describes (its sticky bit aside). Without
// a Book, any write access for the group counts.
bool OthersMayWrite(const struct stat& Info, uid_t Owner, const TAccountBook* Book) {
  if ((Info.st_mode & S_IWOTH) != 0) return true;
  return (Info.st_mode & S_IWGRP) != 0 && (!Book || GroupHasOtherMember(Info.st_gid, Owner, *Book));
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Whether every folder above Path (absolute) is a folder, not a link, owned by Owner or root, and either not
// writable by users other than Owner (OthersMayWrite over Book) or sticky (as /tmp: others cannot move or
// replace what is not theirs).
bool FoldersAboveAreSafe(const std::filesystem::path& Path, uid_t Owner, const TAccountBook* Book,
                         std::string* Offender) {
  std::filesystem::path above = Path;
  struct stat info {};
  while (above != above.root_path()) {
    above = above.parent_path();
    if (::lstat(above.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_uid != Owner && info.st_uid != 0) ||
        ((info.st_mode & S_ISVTX) == 0 && OthersMayWrite(info, Owner, Book))) {
      if (Offender) *Offender = above.string();
      return false;
    }
  }
  return true;
}

}  // namespace

const TAccountBook& SystemAccounts() {
  static const TAccountBook book{SystemListedMembers, SystemUserId, SystemOtherWithPrimaryGroup};
  return book;
}

bool GroupHasOtherMember(gid_t Group, uid_t User, const TAccountBook& Book) {
  const std::optional<std::vector<std::string>> listed = Book.ListedMembers(Group);
  if (!listed) return true;
  for (const std::string& name : *listed) {
    const std::optional<uid_t> id = Book.UserId(name);
    if (!id || *id != User) return true;
  }
  return Book.OtherWithPrimaryGroup(Group, User).value_or(true);
}

bool IsPrivateDir(const std::string& Folder, const TAccountBook& Book) { return !PrivateDirPath(Folder, Book).empty(); }

std::string PrivateDirPath(const std::string& Folder, const TAccountBook& Book) {
  if (Folder.empty()) return {};
  char resolved[PATH_MAX];
  if (!::realpath(Folder.c_str(), resolved)) return {};
  const std::string path = resolved;
  const uid_t me = ::geteuid();
  struct stat info {};
  // lstat: the folder itself may have become a link since it was resolved.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
      OthersMayWrite(info, me, &Book))
    return {};
  // The resolved path has no links left, so its folders above are the ones the path really passes.
  return FoldersAboveAreSafe(path, me, &Book, nullptr) ? path : std::string();
}

bool IsRootOwnedFile(const std::string& Path, std::string* Offender) {
  // Only a normal path: the system takes ".." after a link from the link's target, which the walk up the
  // path's own folders would not check.
  const std::filesystem::path path = Path;
  struct stat info {};
  if (!path.is_absolute() || path.lexically_normal().native() != path.native() ||
      ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
      (info.st_mode & kOthersWrite) != 0) {
    if (Offender) *Offender = path.string();
    return false;
  }
  // What root alone may change keeps the strict rule: any write access for a group counts.
  return FoldersAboveAreSafe(path, 0, nullptr, Offender);
}

std::string MakePrivateDir(const std::string& Folder) {
  if (Folder.empty()) return Folder;
  std::error_code ec;
  const std::filesystem::path clean = std::filesystem::absolute(Folder, ec).lexically_normal();
  if (ec) return Folder;
  std::filesystem::path path = clean.root_path();
  for (const std::filesystem::path& name : clean.relative_path()) {
    if (name.empty()) continue;
    path /= name;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) break;
  }
  return Folder;
}

std::string UserCacheDir() {
  // The XDG rules ignore a relative path.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
  const std::string home = HomeDir();
  return home.empty() ? std::string() : home + "/.cache";
}

std::string PrivateCacheDir() {
  const std::string cache = UserCacheDir();
  if (cache.empty()) return {};
  const std::string folder = MakePrivateDir(cache) + "/" + VendorFolder;
  ::mkdir(folder.c_str(), 0700);  // an existing one is judged as it is
  return IsPrivateDir(folder) ? folder : std::string();
}

}  // namespace qz
