// The zip code: entry paths kept inside the destination, and unpacking into a folder with hostile,
// damaged and oversized archives.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QzZipForge.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using qz::SafeEntryPath;
using qztest::TempDir;

namespace {

// SafeEntryPath treats both slashes as separators, drops "." and empty segments, and refuses any
// name that climbs above the root, is absolute, carries a drive prefix or ends up empty.
TEST(QpkFormat, EntryPathsStayInside) {
  const std::pair<const char*, const char*> cases[] = {
      {"app.apk", "app.apk"},
      {"data/a.txt", "data/a.txt"},
      {"data\\sub\\a.txt", "data/sub/a.txt"},
      {"./data//a.txt", "data/a.txt"},
      {"../evil.txt", nullptr},
      {"data/../../evil.txt", nullptr},
      {"data\\..\\..\\evil.txt", nullptr},
      {"/etc/evil", nullptr},
      {"\\evil", nullptr},
      {"C:evil", nullptr},
      {"C:\\Windows\\evil", nullptr},
      {"data/x:y", "data/x:y"},
      {"", nullptr},
      {"./", nullptr},
  };
  // A null expected value marks a name that must be refused.
  for (auto [name, expected] : cases) {
    SCOPED_TRACE(name);
    std::optional<std::filesystem::path> p = SafeEntryPath(name);
    if (!expected) {
      // A colon is refused only as a drive prefix at the start; "data/x:y" further down passes
      // unchanged.
      EXPECT_FALSE(p.has_value());
    } else {
      ASSERT_TRUE(p.has_value());
      // generic_string uses "/" separators, so backslash input is compared in its normalised form.
      EXPECT_EQ(p->generic_string(), expected);
    }
  }
}

// An archive mixing plain entries with every kind of escaping name, and the same name twice.
TEST(QpkUnpack, KeepsEveryEntryInsideTheFolder) {
  TempDir dir;
  fs::path qpk = dir / "hostile.qpk";
  qztest::MakeZip(qpk, {{"Config.ini", "[Info]"},
                        {"ok/a.txt", "A"},
                        {"win\\b.txt", "B"},
                        {"../escape1.txt", "X"},
                        {"ok/../../escape2.txt", "X"},
                        {"..\\escape3.txt", "X"},
                        {"/tmp/escape4.txt", "X"},
                        {"C:\\escape5.txt", "X"},
                        {"ok/a.txt", "A2"}});
  fs::path dest = dir / "unpack";
  qz::TQzZipForge forge;
  // Entries that would escape are skipped rather than failing the whole extraction, which still
  // ends done at 100 %.
  EXPECT_TRUE(forge.Extract(qpk.string(), dest, "*.*"));
  EXPECT_EQ(forge.State(), qz::TQzZipForge::stDone);
  EXPECT_DOUBLE_EQ(forge.Progress(), 100.0);
  EXPECT_EQ(qztest::ReadFile(dest / "ok/a.txt"), "A2") << "a later entry overwrites";
  EXPECT_EQ(qztest::ReadFile(dest / "win/b.txt"), "B") << "a backslash is a separator";
  for (const char* name : {"escape1.txt", "escape2.txt", "escape3.txt"}) EXPECT_FALSE(fs::exists(dir / name));
  // The absolute entry is checked at its real location outside the temporary folder.
  EXPECT_FALSE(fs::exists("/tmp/escape4.txt"));
  // Counting regular files anywhere under the temporary folder catches escapes the name checks
  // above would miss, including the drive-prefixed entry.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file()) ++files;
  // Four files: the archive itself, Config.ini, ok/a.txt and win/b.txt; nothing else may be
  // written anywhere below the temporary folder.
  EXPECT_EQ(files, 4u) << "the package, Config.ini, a.txt and b.txt";
}

TEST(QpkUnpack, SymbolicLinkEntriesAreNotFollowedOrMade) {
  TempDir dir;
  fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::path qpk = dir / "link.qpk";
  // Made by the zip tool, which stores links as links.
  fs::path src = dir / "src";
  fs::create_directories(src);
  // The link points at a real folder outside the destination, so an entry written through it would
  // land in "outside".
  fs::create_directory_symlink(outside, src / "link");
  qztest::WriteFile(src / "plain.txt", "P");
  // zip -y stores the link as a link instead of following it, -r recurses and -q keeps the tool
  // quiet; the archive is built from inside src so the entry names are relative.
  ASSERT_EQ(qztest::RunProgram({"sh", "-c", "cd '" + src.string() + "' && zip -qry '" + qpk.string() + "' ."}), 0);
  fs::path dest = dir / "unpack";
  qz::TQzZipForge forge;
  EXPECT_TRUE(forge.Extract(qpk.string(), dest, "*.*"));
  EXPECT_EQ(qztest::ReadFile(dest / "plain.txt"), "P");
  // symlink_status is used so that even a dangling link left at that name would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link")));
  // The folder the link pointed to must stay empty: nothing may be written through the link.
  EXPECT_TRUE(fs::is_empty(outside));
}

// Extraction must fail both on a file that is no zip at all and on an archive whose structure
// reads but whose data no longer matches its checksum.
TEST(QpkUnpack, DamagedArchivesFail) {
  TempDir dir;
  qz::TQzZipForge notZip;
  qztest::WriteFile(dir / "text.qpk", "not a zip");
  EXPECT_FALSE(notZip.Extract((dir / "text.qpk").string(), dir / "u1", "*.*"));
  EXPECT_EQ(notZip.State(), qz::TQzZipForge::stFailed);

  // Stored data whose checksum no longer matches.
  fs::path qpk = dir / "bad.qpk";
  qztest::MakeZip(qpk, {{"data.bin", std::string(4000, 'A')}});
  std::string bytes = qztest::ReadFile(qpk);
  // The first occurrence of the name in the archive bytes is the starting point for the damage.
  size_t at = bytes.find("data.bin");
  // XOR with 0x5A changes each of the ten bytes from 10 to 19 past the start of the name, leaving
  // the name itself readable.
  for (size_t i = at + 10; i < at + 20; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  qztest::WriteFile(qpk, bytes);
  qz::TQzZipForge damaged;
  EXPECT_FALSE(damaged.Extract(qpk.string(), dir / "u2", "*.*"));
  EXPECT_EQ(damaged.State(), qz::TQzZipForge::stFailed);
}

// ---- Unpack limits ----

// Every file below Folder with its size.
std::map<std::string, uintmax_t> FilesBelow(const fs::path& Folder) {
  // Keys are paths relative to Folder with "/" separators; directories are left out, so a
  // directory entry such as "c/" never appears.
  std::map<std::string, uintmax_t> Files;
  std::error_code Error;
  // A destination that was never created yields an empty map instead of throwing, which the
  // failing cases rely on.
  if (!fs::exists(Folder, Error)) return Files;
  for (const auto& Entry : fs::recursive_directory_iterator(Folder))
    if (Entry.is_regular_file()) Files[fs::relative(Entry.path(), Folder).generic_string()] = Entry.file_size();
  return Files;
}

// Each case extracts under limits of 3 entries (or MaxEntries), 10 bytes per entry and 11 bytes in
// all, and checks which files remain; a refusal must leave nothing written beyond the point where
// the limit was hit.
TEST(UnpackLimits, AnArchivePastALimitFailsWithNothingBeyondIt) {
  const struct {
    const char* Name;
    std::vector<qztest::ZipEntry> Entries;
    // Each pair rewrites the size the archive declares for that entry, while its real data stays
    // as built.
    std::vector<std::pair<std::string, uint32_t>> Lies;  // entry, size it declares
    bool Defaults;  // the driver package's limits instead of 3 entries, 10 bytes each, 11 in all
    uint64_t MaxEntries;
    bool Extracted;
    std::map<std::string, uintmax_t> Left;
  } Cases[] = {
      {"three entries, two allowed", {{"a", "A"}, {"b", "B"}, {"c/", ""}}, {}, false, 2, false, {}},
      {"three entries, three allowed", {{"a", "A"}, {"b", "B"}, {"c/", ""}}, {}, false, 3, true, {{"a", 1}, {"b", 1}}},
      {"an entry of 11 bytes", {{"big.bin", std::string(11, 'x')}}, {}, false, 3, false, {}},
      {"an entry of 10 bytes", {{"big.bin", std::string(10, 'x')}}, {}, false, 3, true, {{"big.bin", 10}}},
      {"12 bytes in all", {{"a", std::string(6, 'a')}, {"b", std::string(6, 'b')}}, {}, false, 3, false, {}},
      {"11 bytes in all", {{"a", std::string(6, 'a')}, {"b", std::string(5, 'b')}}, {}, false, 3, true,
       {{"a", 6}, {"b", 5}}},
      // Declares 5 bytes, holds 4000: stopped at the limit, the cut-off file removed; the whole entry
      // before it stays.
      {"an entry that hides its size", {{"ok.txt", "fine"}, {"lie.bin", std::string(4000, 'L')}},
       {{"lie.bin", 5}}, false, 3, false, {{"ok.txt", 4}}},
      // The driver package's limits: refused on the declared size alone, before anything is written.
      {"an entry declaring 300 MiB", {{"ok.txt", "fine"}, {"huge.bin", "tiny"}}, {{"huge.bin", 300u << 20}},
       true, 0, false, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    qztest::TempDir Folder;
    qztest::MakeZip(Folder / "pkg.zip", Case.Entries);
    for (const auto& [Entry, Size] : Case.Lies) qztest::DeclareZipEntrySize(Folder / "pkg.zip", Entry, Size);
    // Starting from the driver-package limits keeps any field not set below at its package value.
    qz::TZipLimits Limits = qz::kDriverPackageLimits;
    if (!Case.Defaults) {
      Limits.MaxEntries = Case.MaxEntries;
      Limits.MaxEntrySize = 10;
      Limits.MaxTotalSize = 11;
    }
    qz::TQzZipForge Forge;
    // An archive that fails leaves its state at stFailed; one that succeeds leaves it at stDone.
    EXPECT_EQ(Forge.Extract((Folder / "pkg.zip").string(), Folder / "out", "*", Limits), Case.Extracted);
    EXPECT_EQ(Forge.State(), Case.Extracted ? qz::TQzZipForge::stDone : qz::TQzZipForge::stFailed);
    EXPECT_EQ(FilesBelow(Folder / "out"), Case.Left);
  }
}


// The declared sizes, with the space to keep free, must fit the free space of the destination's file
// system; checked before anything is written.
TEST(UnpackLimits, TheDeclaredSizesMustFitTheFreeSpace) {
  qztest::TempDir Folder;
  struct statvfs Vfs {};
  ASSERT_EQ(statvfs(Folder.Path().c_str(), &Vfs), 0);
  // Free space is the blocks available to an unprivileged process times the fragment size.
  const uint64_t Free = static_cast<uint64_t>(Vfs.f_bavail) * Vfs.f_frsize;
  constexpr uint64_t kGiB = 1ull << 30;
  // Below 2 GiB free, the cases that keep half the disk or declare about 4 GiB could not separate
  // passing from failing.
  if (Free < 2 * kGiB) GTEST_SKIP() << "needs 2 GiB free";
  const struct {
    const char* Name;
    uint32_t Declared;  // what huge.bin declares, 0: its real size
    uint64_t KeepFree;
    bool Extracted;
  } Cases[] = {
      {"small, nothing kept", 0, 0, true},
      {"small, half the disk kept", 0, Free / 2, true},
      {"4 GiB declared, all but 1 GiB kept", 0xFFFFFFFFu, Free - kGiB, false},
      {"small, more than the free space kept", 0, Free + kGiB, false},
      {"small, the most there is kept", 0, UINT64_MAX, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The archive is rebuilt for every case because an earlier case may have rewritten huge.bin's
    // declared size.
    qztest::MakeZip(Folder / "pkg.zip", {{"ok.txt", "fine"}, {"huge.bin", "tiny"}});
    if (Case.Declared) qztest::DeclareZipEntrySize(Folder / "pkg.zip", "huge.bin", Case.Declared);
    // A default limit set with only KeepFree changed, so the other limits do not decide the
    // outcome.
    qz::TZipLimits Limits;
    Limits.KeepFree = Case.KeepFree;
    qz::TQzZipForge Forge;
    std::error_code Error;
    // The previous case's output is removed so the file count below sees only this case; the error
    // code absorbs a missing folder.
    fs::remove_all(Folder / "out", Error);
    EXPECT_EQ(Forge.Extract((Folder / "pkg.zip").string(), Folder / "out", "*", Limits), Case.Extracted);
    // A refusal must come before anything is written, so no file may appear at all.
    EXPECT_EQ(FilesBelow(Folder / "out").size(), Case.Extracted ? 2u : 0u);
  }
}

}  // namespace
