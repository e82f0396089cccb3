#include "uWholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {

namespace {

// Temporary names tried before giving up: others may have planted files at the first ones.
constexpr int kMaxTempNames = 100;

void SetError(std::string* Error, const std::string& Text) {
  if (Error) *Error = Text;
}

std::string ErrnoText(const char* What, const std::string& Path) {
  return std::string(What) + " " + Path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool IsOtherUsersOwner(uid_t Owner) { return ::geteuid() == 0 && Owner != 0; }

bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t written = ::write(Fd, Bytes.data(), Bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

TFileRead ReadWholeFile(const std::string& Path, size_t MaxBytes, std::string& Bytes, std::string* Error) {
  Bytes.clear();
  // Non-blocking, so that a pipe in the file's place does not wait for a writer.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TFileRead::Missing;
    SetError(Error, ErrnoText("cannot open", Path));
    return TFileRead::Unopenable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetError(Error, Path + " is not a regular file");
    ::close(fd);
    return TFileRead::Unopenable;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const size_t want = std::min(sizeof buffer, MaxBytes + 1 - bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetError(Error, ErrnoText("cannot read", Path));
      ::close(fd);
      return TFileRead::Unopenable;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > MaxBytes) {
      SetError(Error, Path + " is larger than " + std::to_string(MaxBytes) + " bytes");
      ::close(fd);
      return TFileRead::TooLarge;
    }
  }
  ::close(fd);
  Bytes = std::move(bytes);
  return TFileRead::Ok;
}

bool IsOtherUsersFolder(const std::string& Folder) {
  if (::geteuid() != 0 || Folder.empty()) return false;
  std::string folder = Folder;
  for (;;) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return IsOtherUsersOwner(info.st_uid);
    if (folder == "/" || folder == ".") return false;
    folder = FolderOf(folder);
  }
}

bool WriteFileAtomically(const std::string& Path, std::string_view Bytes, std::string* Error) {
  const std::string folder = FolderOf(Path);
  const std::string name = NameOf(Path);
  if (name.empty() || name == "." || name == "..") {
    SetError(Error, Path + " names no file");
    return false;
  }
  // Everything below goes through this one folder, so a link swapped in on the way changes nothing.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    SetError(Error, ErrnoText("cannot open the folder", folder));
    return false;
  }
  struct stat folderInfo {};
  if (::fstat(dir, &folderInfo) != 0) {
    SetError(Error, ErrnoText("cannot open the folder", folder));
    ::close(dir);
    return false;
  }
  if (IsOtherUsersOwner(folderInfo.st_uid)) {
    SetError(Error, "not written as root into " + folder + ", which belongs to user " + std::to_string(folderInfo.st_uid));
    ::close(dir);
    return false;
  }

  // A link at the name is replaced by the file, never followed: whoever planted it chose its target.
  struct stat old {};
  const bool present = ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (present && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    SetError(Error, Path + " is not a regular file");
    ::close(dir);
    return false;
  }
  const bool exists = present && S_ISREG(old.st_mode);

  const std::string stem = '.' + name + '.' + std::to_string(::getpid());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxTempNames && fd < 0; ++attempt) {
    temp = stem + (attempt == 0 ? std::string() : '.' + std::to_string(attempt)) + ".tmp";
    // O_EXCL fails on anything already at the name, a link included, and never follows it.
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetError(Error, ErrnoText("cannot create", folder + '/' + temp));
    ::close(dir);
    return false;
  }

  bool ok = true;
  std::string failure;
  if (exists) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Only a privileged process may give the file back to its owner; the others keep their own.
      [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      ok = false;
      failure = ErrnoText("cannot set the permissions of", folder + '/' + temp);
    }
  }
  if (ok && !WriteAll(fd, Bytes)) {
    ok = false;
    failure = ErrnoText("cannot write", folder + '/' + temp);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    failure = ErrnoText("cannot flush", folder + '/' + temp);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = ErrnoText("cannot write", folder + '/' + temp);
  }
  if (ok && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    ok = false;
    failure = ErrnoText("cannot replace", Path);
  }
  if (!ok) {
    ::unlinkat(dir, temp.c_str(), 0);
    SetError(Error, failure);
  }
  ::close(dir);
  return ok;
}

}  // namespace qz
