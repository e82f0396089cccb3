// TExportQueue without a window, against the fake adb server: the pulls one at a time in queue order from
// the rows' phone while another phone is selected, the names they are saved under and never over a file
// that is there, a file that is not on the phone, a path that gives no name, failed pulls that leave
// nothing, and rows freed while they wait or while their pull runs.
#include <gtest/gtest.h>

#include "ProgramAdb.h"
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "uAdbRelay.h"
#include "uExportQueue.h"

#include <QDir>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace phonemanager;
using pmtest::Adb;
using qztest::WaitUntil;

namespace {

// A row as the window's rows behave: its export-done event hands the result back to the queue.
class TRow : public QObject, public IExportRow {
 public:
  TRow(TExportQueue& Queue, QString AppDir, QString VersionName, QString PackageName, int& Running, int& MostRunning)
      : m_Queue(Queue), m_AppDir(std::move(AppDir)), m_VersionName(std::move(VersionName)),
        m_PackageName(std::move(PackageName)), m_Running(Running), m_MostRunning(MostRunning) {}

  const QString& AppDir() const override { return m_AppDir; }
  const QString& PackageName() const override { return m_PackageName; }
  const QString& ExportPath() const override { return m_ExportPath; }
  void SetExportPath(const QString& Path) override { m_ExportPath = Path; }
  void SetStatusText(const QString& Text) override {
    if (m_Status == QStringLiteral("正在导出")) --m_Running;
    m_Status = Text;
    if (m_Status == QStringLiteral("正在导出")) m_MostRunning = std::max(m_MostRunning, ++m_Running);
  }
  const QString& VersionName() const override { return m_VersionName; }
  void ExportComplete(int32_t ErrCode) override { m_Queue.ExportDone(this, ErrCode); }

  const QString& Status() const { return m_Status; }

 private:
  TExportQueue& m_Queue;
  QString m_AppDir;
  QString m_VersionName;
  QString m_PackageName;
  QString m_ExportPath;
  QString m_Status;
  int& m_Running;
  int& m_MostRunning;
};

int g_NextSerial = 0;

class ExportQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Serial = "EQ" + std::to_string(1000 + ++g_NextSerial);
    Adb().AddDevice(m_Serial, "PhoneExport");
    // Another phone is the selected one: the pulls address the rows' phone all the same.
    m_Other = m_Serial + "-other";
    Adb().AddDevice(m_Other, "PhoneOther");
    qz::AdbRelayInstance().SetDeviceID(QString::fromStdString(m_Other).toStdU16String());
    ASSERT_TRUE(Out.isValid());
  }
  void TearDown() override {
    EXPECT_TRUE(Adb().SyncLog(m_Other).empty());
    Adb().RemoveDevice(m_Serial);
    Adb().RemoveDevice(m_Other);
  }

  const std::string& Serial() const { return m_Serial; }
  // Starts the export of the rows into Out, the apps of the phone Serial().
  void Start() { Queue.Start(Out.path(), QString::fromStdString(m_Serial).toStdU16String(), Rows()); }

  TRow* AddRow(const QString& AppDir, const QString& Version, const QString& Package = {}) {
    m_Rows.push_back(std::make_unique<TRow>(Queue, AppDir, Version, Package, Running, MostRunning));
    return m_Rows.back().get();
  }
  void Free(TRow* Row) {
    std::erase_if(m_Rows, [Row](const std::unique_ptr<TRow>& Held) { return Held.get() == Row; });
  }
  QList<QPointer<TRow>> Rows() const {
    QList<QPointer<TRow>> Guarded;
    for (const std::unique_ptr<TRow>& Row : m_Rows) Guarded.append(Row.get());
    return Guarded;
  }

  std::string PutOnPhone(const std::string& Path, size_t Size) { return pmtest::PutOnPhone(m_Serial, Path, Size); }

  std::vector<std::string> Pulls() const {
    std::vector<std::string> Pulled;
    for (const std::string& Entry : Adb().SyncLog(m_Serial))
      if (Entry.rfind("RECV ", 0) == 0) Pulled.push_back(Entry.substr(5));
    return Pulled;
  }

  QStringList Saved() const {
    return QDir(Out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  int Idle = 0;
  int Running = 0, MostRunning = 0;
  TExportQueue Queue{[this] { ++Idle; }};
  QTemporaryDir Out;

 private:
  std::string m_Serial, m_Other;
  std::vector<std::unique_ptr<TRow>> m_Rows;
};

TEST_F(ExportQueueTest, PullsOneRowAtATimeInQueueOrder) {
  const std::string One = PutOnPhone("/data/app/com.example.one-1/pkg.apk", 300 * 1024);
  const std::string Two = PutOnPhone("/data/app/com.example.two-2.apk", 1000);
  const std::string Dots = PutOnPhone("/data/pkg.apk", 999);
  TRow* InFolder = AddRow("/data/app/com.example.one-1/pkg.apk", "1.1");
  TRow* OwnName = AddRow("/data/app/com.example.two-2.apk", "1.2");
  TRow* Missing = AddRow("/data/app/com.example.gone-1.apk", "1.3");
  TRow* NoName = AddRow("/data/app/", "1.4");
  TRow* DotDot = AddRow("/data/app/../pkg.apk", "1.5");

  Start();
  EXPECT_EQ(InFolder->Status(), "正在导出");
  for (TRow* Row : {OwnName, Missing, NoName, DotDot}) EXPECT_EQ(Row->Status(), "等待导出");
  ASSERT_TRUE(WaitUntil([&] { return Idle == 1; }, 30000));
  EXPECT_EQ(MostRunning, 1);
  EXPECT_EQ(Queue.Waiting(), 0);

  // A package file in a folder of its own takes the folder's name; others keep their own; a folder named
  // ".." is no name; a path without a file name is not pulled; a file that is not there fails.
  const std::filesystem::path Folder(Out.path().toStdString());
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.one-1.apk"), One);
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.two-2.apk"), Two);
  EXPECT_EQ(qztest::ReadFile(Folder / "pkg.apk"), Dots);
  EXPECT_EQ(Saved().size(), 3);
  EXPECT_EQ(InFolder->ExportPath(), Out.path() + "/com.example.one-1.apk");
  EXPECT_EQ(InFolder->Status(), "1.1");
  EXPECT_EQ(OwnName->Status(), "1.2");
  EXPECT_EQ(Missing->Status(), "导出失败");
  EXPECT_EQ(NoName->Status(), "导出失败");
  EXPECT_EQ(DotDot->Status(), "1.5");
  EXPECT_EQ(Pulls(), (std::vector<std::string>{"/data/app/com.example.one-1/pkg.apk", "/data/app/com.example.two-2.apk",
                                                "/data/app/com.example.gone-1.apk", "/data/app/../pkg.apk"}));
}

// A row freed while it waits is never pulled; a row freed while its pull runs is only counted off. Either
// way the queue goes on with the next row and runs dry once.
struct TFreedCase {
  const char* Name;
  int Freed;  // the row freed right after the start: 0 is being pulled, 1 waits
  std::vector<std::string> Pulls;
};

class FreedRowTest : public ExportQueueTest, public ::testing::WithParamInterface<TFreedCase> {};

TEST_P(FreedRowTest, IsLeftAlone) {
  const TFreedCase& Case = GetParam();
  for (const char* Path : {"/data/app/a.apk", "/data/app/b.apk", "/data/app/c.apk"}) PutOnPhone(Path, 100 * 1024);
  std::vector<TRow*> Made{AddRow("/data/app/a.apk", "1.a"), AddRow("/data/app/b.apk", "1.b"),
                          AddRow("/data/app/c.apk", "1.c")};
  Start();
  Free(Made[static_cast<size_t>(Case.Freed)]);
  ASSERT_TRUE(WaitUntil([&] { return Idle == 1; }, 30000));
  EXPECT_EQ(Pulls(), Case.Pulls);
  EXPECT_EQ(Made[2]->Status(), "1.c");
  if (Case.Freed == 1)
    EXPECT_FALSE(Saved().contains("b.apk"));
  else
    EXPECT_EQ(Made[1]->Status(), "1.b");
}

INSTANTIATE_TEST_SUITE_P(Row, FreedRowTest,
                         ::testing::Values(TFreedCase{"WhilePulled", 0, {"/data/app/a.apk", "/data/app/b.apk",
                                                                         "/data/app/c.apk"}},
                                           TFreedCase{"WhileWaiting", 1, {"/data/app/a.apk", "/data/app/c.apk"}}),
                         [](const ::testing::TestParamInfo<TFreedCase>& Info) { return std::string(Info.param.Name); });

// A pull the phone refuses, or one cut short, fails its row only and leaves nothing in the folder.
struct TFailedPullCase {
  const char* Name;
  std::function<void(const std::string& Serial)> Fault;
};

class FailedPullTest : public ExportQueueTest, public ::testing::WithParamInterface<TFailedPullCase> {};

TEST_P(FailedPullTest, FailsItsRowOnly) {
  PutOnPhone("/data/app/a.apk", 256 * 1024);
  const std::string B = PutOnPhone("/data/app/b.apk", 1000);
  TRow* A = AddRow("/data/app/a.apk", "1.a");
  TRow* Next = AddRow("/data/app/b.apk", "1.b");
  GetParam().Fault(Serial());
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Idle == 1; }, 30000));
  EXPECT_EQ(A->Status(), "导出失败");
  EXPECT_EQ(Next->Status(), "1.b");
  EXPECT_EQ(qztest::ReadFile(std::filesystem::path(Out.path().toStdString()) / "b.apk"), B);
  EXPECT_EQ(Saved(), QStringList{"b.apk"});
}

INSTANTIATE_TEST_SUITE_P(
    Pull, FailedPullTest,
    ::testing::Values(TFailedPullCase{"Refused",
                                      [](const std::string& Serial) { Adb().FailNextSync(Serial, "permission denied"); }},
                      // The sync service's OKAY, a data frame's header and part of its bytes, then the end.
                      TFailedPullCase{"CutShort", [](const std::string&) { Adb().CloseMidAnswer("sync:", 4 + 8 + 5000); }}),
    [](const ::testing::TestParamInfo<TFailedPullCase>& Info) { return std::string(Info.param.Name); });

// Every package file is "base.apk" on newer phones: each is saved under its package's name, and no export
// takes a name that is there, on disk or saved earlier in the same run.
TEST_F(ExportQueueTest, ExportsNeverReplaceAFile) {
  const std::string One = PutOnPhone("/data/app/com.example.one-1/base.apk", 2000);
  const std::string Two = PutOnPhone("/data/app/com.example.two-1/base.apk", 3000);
  const std::string Odd = PutOnPhone("/data/app/odd-1/base.apk", 500);
  const std::filesystem::path Folder(Out.path().toStdString());
  qztest::WriteFile(Folder / "base.apk", "the user's own");

  TRow* One1 = AddRow("/data/app/com.example.one-1/base.apk", "1.1", "com.example.one");
  TRow* Two1 = AddRow("/data/app/com.example.two-1/base.apk", "1.2", "com.example.two");
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Idle == 1; }, 30000));
  EXPECT_EQ(Saved(), (QStringList{"base.apk", "com.example.one.apk", "com.example.two.apk"}));
  EXPECT_EQ(qztest::ReadFile(Folder / "base.apk"), "the user's own");
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.one.apk"), One);
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.two.apk"), Two);

  // Again, with two rows of one name in the run, and a package name that is no file name: "base.apk" is
  // kept, and taken.
  Free(One1);
  Free(Two1);
  TRow* Again = AddRow("/data/app/com.example.one-1/base.apk", "1.1", "com.example.one");
  TRow* Twice = AddRow("/data/app/com.example.one-1/base.apk", "1.1", "com.example.one");
  TRow* NoName = AddRow("/data/app/odd-1/base.apk", "0.9", "../x");
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Idle == 2; }, 30000));
  EXPECT_EQ(Saved(), (QStringList{"base (2).apk", "base.apk", "com.example.one (2).apk", "com.example.one (3).apk",
                                  "com.example.one.apk", "com.example.two.apk"}));
  EXPECT_EQ(qztest::ReadFile(Folder / "base.apk"), "the user's own");
  EXPECT_EQ(qztest::ReadFile(Folder / "base (2).apk"), Odd);
  EXPECT_EQ(qztest::ReadFile(Folder / "com.example.one (3).apk"), One);
  EXPECT_EQ(Again->ExportPath(), Out.path() + "/com.example.one (2).apk");
  EXPECT_EQ(Twice->ExportPath(), Out.path() + "/com.example.one (3).apk");
  EXPECT_EQ(NoName->Status(), "0.9");
}

}  // namespace
