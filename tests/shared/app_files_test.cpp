// Sibling files beside the program and the single-instance lock.
#include "QtTestSupport.h"
#include "uPrivateDir.h"
#include "uSiblingFiles.h"
#include "uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

const QString kGuid = QStringLiteral("{3FE647CD-AD0F-4218-A2E2-AC997562AFB0}");

// A group this process may give its folders and that has a member besides this user: for root "nogroup",
// the primary group of "nobody" on every Debian machine; else one of the user's groups with another member,
// nullopt when there is none (a group of the user's alone shares nothing).
std::optional<gid_t> GroupOfOthers() {
  if (::geteuid() == 0) return 65534;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))) + 1);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(0, count)));
  groups.push_back(::getegid());
  for (const gid_t group : groups)
    if (qz::GroupHasOtherMember(group, ::geteuid())) return group;
  return std::nullopt;
}

// One case's folders below a temporary root: the cache folder (XDG_CACHE_HOME, not made), runtime folders
// as a case makes them, and a temporary folder of its own (TMPDIR) where no lock may ever land.
class SingleInstanceFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Root.isValid());
    ASSERT_TRUE(QDir().mkpath(Tmp()));
    ASSERT_EQ(::chmod(QFile::encodeName(Tmp()).constData(), 01777), 0);  // as /tmp
    SetEnv("TMPDIR", Tmp());
  }

  QString Root() const { return m_Root.path(); }
  QString Tmp() const { return Root() + "/tmp"; }
  QString Cache(int Case) const { return Root() + QString("/cache%1").arg(Case); }
  QString CacheLock(int Case) const { return Cache(Case) + "/Qz6183/" + kGuid + ".lock"; }

  // A folder with exactly Mode; with Shared, of GroupOfOthers() when there is one.
  QString Folder(const QString& Name, mode_t Mode, bool Shared = false) const {
    const QString Path = Root() + "/" + Name;
    EXPECT_TRUE(QDir().mkpath(Path));
    if (const std::optional<gid_t> group = GroupOfOthers(); Shared && group) {
      EXPECT_EQ(::chown(QFile::encodeName(Path).constData(), static_cast<uid_t>(-1), *group), 0);
    }
    EXPECT_EQ(::chmod(QFile::encodeName(Path).constData(), Mode), 0);
    return Path;
  }
  // What a folder holds, hidden entries too, as one text.
  static std::string Entries(const QString& Path) {
    return QDir(Path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
  }
  static mode_t ModeOf(const QString& Path) {
    struct stat Info {};
    return ::stat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_mode & 07777 : 0;
  }

  void SetEnv(const char* Name, const std::optional<QString>& Value) {
    m_Env.push_back(std::make_unique<qztest::TScopedEnv>(Name, Value ? std::optional<std::string>(Value->toStdString()) : std::nullopt));
  }
  void TearDown() override {
    while (!m_Env.empty()) m_Env.pop_back();  // put back in reverse order
  }

  QTemporaryDir m_Root;  // made before TMPDIR points into it
  std::vector<std::unique_ptr<qztest::TScopedEnv>> m_Env;
};

}  // namespace

// A runtime folder that is missing or that others can change is never used; nor is a fixed name in the
// temporary folder: the lock goes to a folder of the user's own in the cache folder, and still keeps a
// second instance out.
TEST_F(SingleInstanceFolders, AnUnusableRuntimeFolderPutsTheLockInTheCacheFolder) {
  const struct {
    const char* Case;
    std::optional<QString> RuntimeVariable;  // XDG_RUNTIME_DIR; nullopt: unset
    QString Given;                           // the constructor's runtime folder
    bool InRuntime;                          // else in the cache folder
    bool Shared = false;                     // needs a group of others (GroupOfOthers)
  } kCases[] = {
      {"XDG_RUNTIME_DIR unset", std::nullopt, {}, false},
      {"XDG_RUNTIME_DIR names a missing folder", Root() + "/missing", {}, false},
      {"XDG_RUNTIME_DIR writable for a group of others", Folder("group", 0770, true), {}, false, true},
      {"XDG_RUNTIME_DIR is the temporary folder", Tmp(), {}, false},
      {"given runtime folder writable for a group of others", {}, Folder("given", 0775, true), false, true},
      {"given runtime folder missing", {}, Root() + "/absent", false},
      {"XDG_RUNTIME_DIR private", Folder("runtime", 0700), {}, true},
  };
  int Index = 0;
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Case);
    if (Case.Shared && !GroupOfOthers()) continue;  // no group of others to try it with
    SetEnv("XDG_RUNTIME_DIR", Case.RuntimeVariable);
    SetEnv("XDG_CACHE_HOME", Cache(++Index));
    std::optional<TSingleInstance> First;
    First.emplace(kGuid, Case.Given);
    EXPECT_TRUE(First->IsFirst());
    if (Case.InRuntime) {
      EXPECT_EQ(First->LockFile(), *Case.RuntimeVariable + "/" + kGuid + ".lock");
    } else {
      EXPECT_EQ(First->LockFile(), CacheLock(Index));
      EXPECT_EQ(ModeOf(Cache(Index) + "/Qz6183"), 0700u);
    }
    EXPECT_FALSE(TSingleInstance(kGuid, Case.Given).IsFirst());
    First.reset();
    EXPECT_TRUE(TSingleInstance(kGuid, Case.Given).IsFirst());
  }
  EXPECT_EQ(Entries(Tmp()), "");
  EXPECT_FALSE(QFile::exists(Root() + "/missing"));
}

TEST_F(SingleInstanceFolders, ARuntimeFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
  const QString Other = Folder("other", 0700);
  ASSERT_EQ(::chown(QFile::encodeName(Other).constData(), 65534, 65534), 0);
  SetEnv("XDG_RUNTIME_DIR", Other);
  SetEnv("XDG_CACHE_HOME", Cache(1));
  for (const QString& Given : {QString(), Other}) {
    TSingleInstance First(kGuid, Given);
    EXPECT_EQ(First.LockFile(), CacheLock(1));
    EXPECT_FALSE(TSingleInstance(kGuid, Given).IsFirst());
  }
  EXPECT_EQ(Entries(Other), "");
}

// Where neither folder is the user's alone, or the lock's name holds a link, no lock is made and the
// program starts all the same; nothing is made where the link points.
TEST_F(SingleInstanceFolders, WithoutAPrivateFolderNoLockIsMadeAndTheProgramStarts) {
  SetEnv("XDG_RUNTIME_DIR", std::nullopt);
  SetEnv("XDG_CACHE_HOME", Cache(1));
  ASSERT_TRUE(QDir().mkpath(Cache(1)));
  Folder("cache1/Qz6183", GroupOfOthers() ? 0770 : 0777, true);
  {
    TSingleInstance Instance(kGuid);
    EXPECT_TRUE(Instance.IsFirst());
    EXPECT_EQ(Instance.LockFile(), QString());
    EXPECT_FALSE(QFile::exists(CacheLock(1)));
  }

  SetEnv("XDG_CACHE_HOME", Cache(2));
  ASSERT_TRUE(QDir().mkpath(Cache(2) + "/Qz6183"));
  ASSERT_TRUE(QFile::link(Root() + "/elsewhere.lock", CacheLock(2)));
  {
    TSingleInstance Instance(kGuid);
    EXPECT_TRUE(Instance.IsFirst());
    EXPECT_EQ(Instance.LockFile(), QString());
    EXPECT_FALSE(QFile::exists(Root() + "/elsewhere.lock"));
  }
  EXPECT_EQ(Entries(Tmp()), "");
}
