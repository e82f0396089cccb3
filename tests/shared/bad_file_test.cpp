// A settings or list file that cannot be read is put aside under its name with ".corrupt" added.
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>

#include "TestFiles.h"
#include "uBadFile.h"

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& Path) { return QString::fromStdString(Path.string()); }

}  // namespace

TEST(BadFile, PutAsideReplacingAnOlderOne) {
  qztest::TempDir Dir;
  const fs::path File = Dir / "Config.xml";
  qztest::WriteFile(File, "<bad");
  qztest::WriteFile(Dir / "Config.xml.corrupt", "older");
  EXPECT_EQ(qz::BadFileAsideName(Q(File)), Q(Dir / "Config.xml.corrupt"));
  EXPECT_TRUE(qz::PutBadFileAside(Q(File)));
  EXPECT_FALSE(fs::exists(File));
  EXPECT_EQ(qztest::ReadFile(Dir / "Config.xml.corrupt"), "<bad") << "kept whole, the older one replaced";
}

TEST(BadFile, AFileThatCannotBeMovedStays) {
  qztest::TempDir Dir;
  const fs::path File = Dir / "Config.ini";
  qztest::WriteFile(File, "bad");
  // A folder of that name, with something in it, is neither removed nor replaced.
  qztest::WriteFile(Dir / "Config.ini.corrupt" / "mine.txt", "keep");
  EXPECT_FALSE(qz::PutBadFileAside(Q(File)));
  EXPECT_EQ(qztest::ReadFile(File), "bad");
  EXPECT_EQ(qztest::ReadFile(Dir / "Config.ini.corrupt" / "mine.txt"), "keep");

  EXPECT_FALSE(qz::PutBadFileAside(Q(Dir / "absent.xml")));
  EXPECT_FALSE(fs::exists(Dir / "absent.xml.corrupt"));
}
