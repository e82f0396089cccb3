// Sibling files beside the program and the single-instance lock.
#include "uSiblingFiles.h"
#include "uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace qz;

namespace {

void Touch(const QString& FileName) {
  QDir().mkpath(QFileInfo(FileName).path());
  QFile File(FileName);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(SiblingFiles, LanguageFolderFirstThenTheProgramFolder) {
  QTemporaryDir Program;
  const QString Dir = Program.path();
  Touch(Dir + "/Skins/Red.vgstyle");
  Touch(Dir + "/zh/Skins/Red.vgstyle");
  Touch(Dir + "/zh_CN/6183Installer");
  Touch(Dir + "/6183Installer");
  Touch(Dir + "/Endpoints.ini");
  const QStringList Chinese{"zh-CN", "en-US"};

  const struct {
    const char* Name;
    QStringList Languages;
    QString Found;
  } kCases[] = {
      {"Skins/Red.vgstyle", Chinese, Dir + "/zh/Skins/Red.vgstyle"},        // "zh" after "zh_CN"
      {"6183Installer", Chinese, Dir + "/zh_CN/6183Installer"},
      {"6183Installer", {"en-US"}, Dir + "/6183Installer"},
      {"Endpoints.ini", Chinese, Dir + "/Endpoints.ini"},
      {"Skins/Default.vgstyle", Chinese, QString()},                        // nowhere
      {"Skins", Chinese, QString()},                                         // a folder is not a file
      {"../Skins/Red.vgstyle", Chinese, QString()},
      {"Skins/../Skins/Red.vgstyle", Chinese, QString()},
      {"Skins//Red.vgstyle", Chinese, QString()},
      {"", Chinese, QString()},
  };
  for (const auto& Case : kCases)
    EXPECT_EQ(FindSiblingFile(Case.Name, Dir, Case.Languages), Case.Found) << Case.Name;

  // An absolute name never reaches outside the program's folder.
  EXPECT_EQ(FindSiblingFile(Dir + "/Endpoints.ini", Dir, Chinese), QString());
  EXPECT_EQ(SiblingPath("/etc/passwd", Dir), QString());
  EXPECT_EQ(SiblingPath("Skins", Dir), Dir + "/Skins");
}

TEST(SingleInstance, OneHolderAtATimeAndFreedWithIt) {
  QTemporaryDir Runtime;
  std::optional<TSingleInstance> First;
  First.emplace("{3FE647CD-AD0F-4218-A2E2-AC997562AFB0}", Runtime.path());
  EXPECT_TRUE(First->IsFirst());
  {
    TSingleInstance Second("{3FE647CD-AD0F-4218-A2E2-AC997562AFB0}", Runtime.path());
    EXPECT_FALSE(Second.IsFirst());
    TSingleInstance Other("{00000000-0000-0000-0000-000000000000}", Runtime.path());
    EXPECT_TRUE(Other.IsFirst());
  }
  First.reset();
  TSingleInstance Third("{3FE647CD-AD0F-4218-A2E2-AC997562AFB0}", Runtime.path());
  EXPECT_TRUE(Third.IsFirst());
}

TEST(SingleInstance, AnUnusableRuntimeFolderDoesNotStopTheProgram) {
  TSingleInstance Instance("{3FE647CD-AD0F-4218-A2E2-AC997562AFB0}", "/nonexistent/runtime");
  EXPECT_TRUE(Instance.IsFirst());
}
