#pragma once
// Fixture helpers shared by the suite's tests: temporary folders, files, zip archives and real apks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qztest {

// A fresh folder under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_Path; }
  std::filesystem::path operator/(const std::string& Name) const { return m_Path / Name; }

 private:
  std::filesystem::path m_Path;
};

// Sets (or with nullopt unsets) an environment variable while it lives, then puts the old value back; the
// one way a test changes its environment. setenv is not thread-safe: make and end it while no other
// thread of the process looks at the environment. Hooks of TestMain.h that set up a whole program before
// its threads start, and a program about to exec itself, set theirs directly.
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const std::optional<std::string>& Value);
  // A Qt text (QString: toStdString gives the UTF-8 bytes file names have here).
  template <typename TText, typename = decltype(std::declval<const TText&>().toStdString())>
  TScopedEnv(const char* Name, const TText& Value) : TScopedEnv(Name, std::optional<std::string>(Value.toStdString())) {}
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string m_Name;
  std::optional<std::string> m_Old;
};

// WriteFile makes missing folders and throws when it cannot write; ReadFile gives "" for a missing file.
void WriteFile(const std::filesystem::path& Path, const std::string& Bytes);
std::string ReadFile(const std::filesystem::path& Path);
// A shell script ("#!/bin/sh" and body) that its owner may run.
void WriteScript(const std::filesystem::path& Path, const std::string& Body);

// Points the symbolic link Link at Target in one step, whether Link exists or not, as its owner repointing
// it would; as root the link is given to OtherUser (65534, nobody: another user's link), otherwise it stays
// this user's. Throws when it cannot.
void PointLink(const std::filesystem::path& Link, const std::filesystem::path& Target);
inline constexpr unsigned kOtherUser = 65534;

// The lines of Text without their "\n"; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& Text);

// Pseudo-random bytes, the same for the same seed.
std::string RandomBytes(size_t Size, uint32_t Seed);

// A 1x1 PNG image.
std::string TinyPng();

struct ZipEntry {
  std::string name;   // as stored in the archive (bytes)
  std::string data;
  bool utf8Flag = true;  // false: the name is stored without the UTF-8 flag (e.g. GBK bytes)
};
// Writes a zip archive with libzip; entries whose name ends in "/" become folders.
void MakeZip(const std::filesystem::path& Path, const std::vector<ZipEntry>& Entries);
// Rewrites the uncompressed size the archive at Zip declares for the entry Name (local header and central
// directory) to Size; its data stay as they are.
void DeclareZipEntrySize(const std::filesystem::path& Zip, const std::string& Name, uint32_t Size);

// Designated initialisers may leave fields out: every field has its default.
struct ApkSpec {
  std::string packageName = "com.example.demo";
  std::string versionCode = "42";
  std::string versionName = "1.2.3";
  std::string minSdk = "8";
  std::string label = "Plain Label";   // default locale
  std::string zhLabel;                 // values-zh-rCN, none when empty
  bool icon = true;                    // res/drawable/icon.png
};
// Builds a real apk with Debian's aapt against the framework of android-framework-res. Throws on failure.
void MakeApk(const std::filesystem::path& ApkPath, const ApkSpec& Spec = {});

// Looks at done every few milliseconds from this thread, without running an event loop, until it holds or
// limit has passed; returns done(). For what other threads or processes do (Qt code: QtTestSupport.h).
bool PollUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit);

// The threads of this process, all of them or those that carry name, from /proc/self/task.
int Threads();
int ThreadsNamed(const std::string& Name);

// Runs a program with an argument vector (no shell), output to the test's own stderr; returns its exit
// status, or -1 when it could not run, was killed, or outlived TimeoutSeconds (it is then killed).
int RunProgram(const std::vector<std::string>& argv, int TimeoutSeconds = 120);

}  // namespace qztest
