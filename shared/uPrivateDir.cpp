#include "uPrivateDir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Whether every folder above Path (absolute) is a folder, not a link, owned by Owner or root, and either not
// writable by group and others or sticky (as /tmp: others cannot move or replace what is not theirs).
bool FoldersAboveAreSafe(const std::filesystem::path& Path, uid_t Owner, std::string* Offender) {
  std::filesystem::path above = Path;
  struct stat info {};
  while (above != above.root_path()) {
    above = above.parent_path();
    if (::lstat(above.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_uid != Owner && info.st_uid != 0) ||
        ((info.st_mode & kOthersWrite) != 0 && (info.st_mode & S_ISVTX) == 0)) {
      if (Offender) *Offender = above.string();
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsPrivateDir(const std::string& Folder) {
  if (Folder.empty()) return false;
  char resolved[PATH_MAX];
  if (!::realpath(Folder.c_str(), resolved)) return false;
  const std::string path = resolved;
  const uid_t me = ::geteuid();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
      (info.st_mode & kOthersWrite) != 0)
    return false;
  // The resolved path has no links left, so its folders above are the ones the path really passes.
  return FoldersAboveAreSafe(path, me, nullptr);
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
  return FoldersAboveAreSafe(path, 0, Offender);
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
