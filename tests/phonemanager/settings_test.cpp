// Config.xml and the program registration, each against folders below the test's own temporary folder.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "ShellFolders.h"
#include "uConfig.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <unistd.h>

using namespace phonemanager;
using qz::TShellFolders;
using qztest::TScopedEnv;

namespace {

// ---- TConfig ----

class ConfigFile : public ::testing::Test {
 protected:
  QString File() const { return m_Folder.filePath(QStringLiteral("Config.xml")); }
  QString Drive() const { return m_Folder.filePath(QStringLiteral("drive")) + QStringLiteral("/"); }
  TConfig Make() const {
    return TConfig(File(), [this] { return Drive(); });
  }
  void Store(const QByteArray& Xml) { qztest::WriteFile(File(), Xml); }

  QTemporaryDir m_Folder;
};

TEST_F(ConfigFile, WithoutFileEveryReadGivesItsDefault) {
  const TConfig config = Make();
  EXPECT_TRUE(config.InstToSdcard());
  EXPECT_EQ(config.Skin(), QString());
  EXPECT_EQ(config.DownloadPath(), Drive() + QStringLiteral("6183Download/"));
  EXPECT_TRUE(QFileInfo(Drive() + QStringLiteral("6183Download")).isDir());
  EXPECT_FALSE(QFile::exists(File())) << "reads never write the file";
}

// The default is worked out on every read: two reads may land on different file systems.
TEST_F(ConfigFile, DefaultDownloadPathFollowsTheDriveOfTheMoment) {
  int calls = 0;
  const TConfig config(File(), [&] {
    return m_Folder.filePath(QStringLiteral("drive%1").arg(++calls)) + QStringLiteral("/");
  });
  EXPECT_EQ(config.DownloadPath(), m_Folder.filePath(QStringLiteral("drive1/6183Download/")));
  EXPECT_EQ(config.DownloadPath(), m_Folder.filePath(QStringLiteral("drive2/6183Download/")));
}

TEST_F(ConfigFile, StoredDownloadPathGetsSlashAndSubFolders) {
  const QString down = m_Folder.filePath(QStringLiteral("E/Down"));
  Store("<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><DownloadPath>" + down.toUtf8() + "</DownloadPath></Root>");
  const TConfig config = Make();
  EXPECT_EQ(config.DownloadPath(), down + QStringLiteral("/"));
  EXPECT_EQ(config.AppDownloadPath(), down + QStringLiteral("/App/"));
  EXPECT_EQ(config.PictureDownloadPath(), down + QStringLiteral("/Picture/"));
  EXPECT_EQ(config.RingDownloadPath(), down + QStringLiteral("/Ring/"));
  for (const char* sub : {"App", "Picture", "Ring"}) EXPECT_TRUE(QFileInfo(down + "/" + sub).isDir()) << sub;
}

// An empty stored folder would otherwise mean the current folder.
TEST_F(ConfigFile, EmptyStoredDownloadPathReadsAsDefault) {
  Store("<Root><DownloadPath></DownloadPath><Skin></Skin></Root>");
  const TConfig config = Make();
  EXPECT_EQ(config.DownloadPath(), Drive() + QStringLiteral("6183Download/"));
  EXPECT_EQ(config.Skin(), QString());
}

// A stored "~" stands for the home folder; a relative folder (a settings file edited by hand) reads as the
// default and makes nothing below the folder the program runs in.
TEST_F(ConfigFile, StoredHomeIsExpandedAndARelativeFolderGivesTheDefault) {
  const QString home = m_Folder.filePath(QStringLiteral("home"));
  TScopedEnv homeEnv("HOME", home);
  const QString work = m_Folder.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work));
  const struct {
    const char* Stored;
    QString Read;
  } cases[] = {
      {"~", home + QStringLiteral("/")},
      {"~/Down", home + QStringLiteral("/Down/")},
      {"Down", Drive() + QStringLiteral("6183Download/")},
      {"~/", home + QStringLiteral("/")},
      {"./Down", Drive() + QStringLiteral("6183Download/")},
      {"~bob/Down", Drive() + QStringLiteral("6183Download/")},
  };
  for (const auto& c : cases) {
    Store("<Root><DownloadPath>" + QByteArray(c.Stored) + "</DownloadPath></Root>");
    const TConfig config = Make();
    EXPECT_EQ(config.DownloadPath(), c.Read) << c.Stored;
    EXPECT_EQ(config.AppDownloadPath(), c.Read + QStringLiteral("App/")) << c.Stored;
  }
  EXPECT_TRUE(QDir(work).isEmpty()) << QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
  QDir::setCurrent(before);
}

TEST_F(ConfigFile, InstToSdcardTextRules) {
  const struct {
    const char* Text;
    bool Value;
  } cases[] = {{"true", true}, {"FALSE", false}, {"False", false}, {"TRUE", true}, {"0", false},
               {"1", true},    {"-2", true},     {"0.0", false},   {" false ", false}, {"no", true},
               {"", true},     {"yes", true},    {"0x0", true}};
  for (const auto& c : cases) {
    Store(QByteArray("<Root><InstToSdcard>") + c.Text + "</InstToSdcard></Root>");
    EXPECT_EQ(Make().InstToSdcard(), c.Value) << '"' << c.Text << '"';
  }
}

// Reads take the first element of that name below whatever root the file has; writes go there too.
TEST_F(ConfigFile, OddRootAndRepeatedElements) {
  Store("<?xml version=\"1.0\"?>\n<Settings><Skin>Skins/Red.vgstyle</Skin><Skin>Skins/Default.vgstyle</Skin>"
        "<Other>kept</Other></Settings>");
  TConfig config = Make();
  EXPECT_EQ(config.Skin(), QStringLiteral("Skins/Red.vgstyle"));
  config.SetInstToSdcard(false);
  config.SetSkin(QStringLiteral("Skins/Default.vgstyle"));
  config.Save();

  QDomDocument saved;
  ASSERT_TRUE(saved.setContent(QByteArray::fromStdString(qztest::ReadFile(File()))));
  const QDomElement root = saved.documentElement();
  EXPECT_EQ(root.tagName(), QStringLiteral("Settings"));
  EXPECT_EQ(root.firstChildElement(QStringLiteral("Other")).text(), QStringLiteral("kept"));
  EXPECT_EQ(root.lastChildElement().tagName(), QStringLiteral("InstToSdcard")) << "appended at the end";
  EXPECT_EQ(Make().InstToSdcard(), false);
  EXPECT_EQ(Make().Skin(), QStringLiteral("Skins/Default.vgstyle"));
}

TEST_F(ConfigFile, SaveWritesEveryValueAndReadsBack) {
  const QString down = m_Folder.filePath(QStringLiteral("下载 目录"));
  {
    TConfig config = Make();
    config.SetDownloadPath(down);
    config.SetInstToSdcard(true);  // equal to the default: written all the same
    config.SetSkin(QStringLiteral("Skins/Red.vgstyle"));
    config.Save();
  }
  const QByteArray bytes = QByteArray::fromStdString(qztest::ReadFile(File()));
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes.constData();
  QDomDocument saved;
  ASSERT_TRUE(saved.setContent(bytes));
  const QDomElement root = saved.documentElement();
  EXPECT_EQ(root.tagName(), QStringLiteral("Root"));
  EXPECT_EQ(root.firstChildElement(QStringLiteral("InstToSdcard")).text(), QStringLiteral("true"));
  EXPECT_EQ(root.firstChildElement(QStringLiteral("DownloadPath")).text(), down) << "stored unchanged, no slash";

  const TConfig again = Make();
  EXPECT_EQ(again.DownloadPath(), down + QStringLiteral("/"));
  EXPECT_TRUE(again.InstToSdcard());
  EXPECT_EQ(again.Skin(), QStringLiteral("Skins/Red.vgstyle"));
  EXPECT_EQ(QDir(m_Folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Config.xml")})
      << "no temporary file is left beside it";
}

// A file that cannot be read does not stop the program: kept aside, defaults, a new file on Save.
TEST_F(ConfigFile, UnreadableFileIsKeptAsideAndDefaultsApply) {
  const QByteArray cases[] = {"<Root><InstToSdcard>false</InstToSdcard>", "", QByteArray("\x00\xff\xfe garbage", 11),
                              "not xml at all", "<?xml version=\"1.0\"?>"};
  for (const QByteArray& bytes : cases) {
    QFile::remove(File() + QStringLiteral(".corrupt"));
    Store(bytes);
    TConfig config = Make();
    EXPECT_TRUE(config.InstToSdcard()) << bytes.toHex().constData();
    EXPECT_FALSE(QFile::exists(File()));
    EXPECT_EQ(qztest::ReadFile(File() + QStringLiteral(".corrupt")), bytes.toStdString());
    config.SetInstToSdcard(false);
    config.Save();
    EXPECT_FALSE(Make().InstToSdcard()) << bytes.toHex().constData();
  }
}

// A file that is only out of reach is not broken: it is neither renamed nor replaced, whatever is set.
TEST_F(ConfigFile, FileOutOfReachStaysAsItIs) {
  const QByteArray kept = "<Root><InstToSdcard>false</InstToSdcard></Root>";
  Store(kept);
  const bool root = getuid() == 0;  // root opens any file: then a folder of that name is what cannot be opened
  if (root) {
    QFile::remove(File());
    ASSERT_TRUE(QDir().mkpath(File()));
  } else {
    ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::WriteOwner));
  }
  {
    TConfig config = Make();
    EXPECT_TRUE(config.InstToSdcard()) << "defaults apply";
    config.SetSkin(QStringLiteral("Skins/Red.vgstyle"));
    config.Save();
  }
  EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".corrupt")));
  if (root) {
    EXPECT_TRUE(QFileInfo(File()).isDir());
  } else {
    ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(qztest::ReadFile(File()), kept.toStdString());
  }
}

// What XML 1.0 cannot hold never reaches the file, so the next start still reads every setting.
TEST_F(ConfigFile, TextsXmlCannotHoldAreLeftOutWhenWritten) {
  const struct {
    QString Typed, Stored;
  } cases[] = {
      {QStringLiteral("/dl/a") + QChar(1) + QStringLiteral("b"), QStringLiteral("/dl/ab")},
      {QStringLiteral("/dl/") + QStringLiteral("c"), QStringLiteral("/dl/c")},
      {QStringLiteral("/dl/tab	here"), QStringLiteral("/dl/tab	here")},
      {QStringLiteral("/dl/") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("下载"), QStringLiteral("/dl/下载")},
      {QStringLiteral("/dl/") + QString::fromUcs4(U"😀"), QStringLiteral("/dl/") + QString::fromUcs4(U"😀")},
  };
  for (const auto& c : cases) {
    QFile::remove(File());
    {
      TConfig config = Make();
      config.SetDownloadPath(m_Folder.path() + c.Typed);
      config.SetInstToSdcard(false);
      config.Save();
    }
    const TConfig again = Make();
    EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".corrupt"))) << c.Stored.toStdString();
    EXPECT_FALSE(again.InstToSdcard()) << "the other settings survive";
    EXPECT_EQ(again.DownloadPath(), m_Folder.path() + c.Stored + QStringLiteral("/"));
  }
}

// A file keeps its declaration and is written in the encoding that names, where Qt can; otherwise it turns
// UTF-8 under a UTF-8 declaration. Either way the Chinese text comes back unchanged at every start.
TEST_F(ConfigFile, DeclaredEncodingIsWhatIsWritten) {
  const QByteArray utf8Prolog = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const QString chinese = QStringLiteral("Skins/用户皮肤.vgstyle");
  // In UTF-8 these bytes are not well-formed GBK (E4 B8 AD 2E: AD cannot lead before "."); the text above in
  // UTF-8 is well-formed GBK, and "住宅" in GBK (D7 A1 D5 AC) is well-formed UTF-8.
  const QString notGbk = QStringLiteral("Skins/用户中.vgstyle");
  const QString home = QStringLiteral("Skins/住宅.vgstyle");
  const QString lacking = QStringLiteral("Skins/用户") + QString::fromUcs4(U"🙂") + QStringLiteral(".vgstyle");
  const struct {
    const char* Name;
    QByteArray Prolog;      // of the file the user has
    const char* FileBytes;  // its encoding
    QString Text;
    QByteArray WrittenProlog;
    const char* Written;    // the encoding of what Save writes
  } cases[] = {
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "UTF-8", chinese,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "UTF-8"},
      {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK", chinese, "<?xml version=\"1.0\" encoding=\"GBK\"?>",
       "GBK"},
      {"GB2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?>", "GB2312", chinese,
       "<?xml version=\"1.0\" encoding=\"gb2312\"?>", "GB2312"},
      {"unknown name", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>", "UTF-8", chinese, utf8Prolog, "UTF-8"},
      {"none", "", "UTF-8", chinese, "<Root>", "UTF-8"},
      // Bytes that read in both encodings are taken as declared.
      {"GBK that is UTF-8 too", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK", home,
       "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK"},
      // What an earlier version wrote: UTF-8 bytes below the loaded file's declaration.
      {"GBK over UTF-8", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "UTF-8", notGbk,
       "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK"},
      // A character GBK lacks (a reference in the user's file).
      {"GBK lacking", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK", lacking, utf8Prolog, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(File());
    QString skin = c.Text;
    skin.replace(QString::fromUcs4(U"🙂"), QStringLiteral("&#x1F642;"));
    QStringEncoder user(c.FileBytes);
    const QString xml =
        QString::fromLatin1(c.Prolog) + "<Root><Skin>" + skin + "</Skin><InstToSdcard>false</InstToSdcard></Root>";
    Store(QByteArray(user(xml)));

    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE(start);
      TConfig config = Make();
      EXPECT_EQ(config.Skin(), c.Text);
      EXPECT_FALSE(config.InstToSdcard());
      if (start == 3) break;
      config.Save();
      const QByteArray bytes = QByteArray::fromStdString(qztest::ReadFile(File()));
      // Qt writes a loaded declaration with single quotes.
      EXPECT_TRUE(QByteArray(bytes).replace('\'', '"').startsWith(c.WrittenProlog)) << bytes.constData();
      QStringEncoder written(c.Written);
      EXPECT_TRUE(bytes.contains(QByteArray(written(c.Text)))) << bytes.toHex().constData();
    }
    EXPECT_FALSE(QFileInfo::exists(File() + QStringLiteral(".corrupt")));
  }
}

// Save does not make a missing folder and fails silently; the values in memory stay.
TEST_F(ConfigFile, SaveIntoMissingFolderFailsSilently) {
  const QString file = m_Folder.filePath(QStringLiteral("gone/Config.xml"));
  TConfig config(file, [this] { return Drive(); });
  config.SetSkin(QStringLiteral("Skins/Red.vgstyle"));
  config.Save();
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path()));
  EXPECT_EQ(config.Skin(), QStringLiteral("Skins/Red.vgstyle"));
}

// A link planted at Config.xml is replaced by the saved file; the file it named stays as it was.
TEST_F(ConfigFile, SaveReplacesALinkAtTheFile) {
  const QString victim = m_Folder.filePath(QStringLiteral("victim.xml"));
  const QByteArray kept = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><Skin>old</Skin></Root>";
  qztest::WriteFile(victim, kept);
  ASSERT_TRUE(QFile::link(victim, File()));
  TConfig config = Make();
  config.SetSkin(QStringLiteral("Skins/Red.vgstyle"));
  config.Save();
  EXPECT_EQ(qztest::ReadFile(victim), kept.toStdString());
  EXPECT_FALSE(QFileInfo(File()).isSymLink());
  EXPECT_EQ(Make().Skin(), QStringLiteral("Skins/Red.vgstyle"));
}

// The process-wide object reads DataPath + "Config.xml"; releasing it does not save.
TEST(ConfigAccessor, ReadsTheDataFolderAndReleaseDoesNotSave) {
  QTemporaryDir data;
  TScopedEnv env("XDG_DATA_HOME", data.path());
  TShellFolders::ClearCache();
  const QString file = data.path() + QStringLiteral("/Qz6183/6183PhoneManager/Config.xml");
  qztest::WriteFile(file, "<Root><Skin>Skins/Red.vgstyle</Skin></Root>");

  EXPECT_EQ(Config().Skin(), QStringLiteral("Skins/Red.vgstyle"));
  EXPECT_EQ(&Config(), &Config());
  Config().SetSkin(QStringLiteral("Skins/Default.vgstyle"));
  ReleaseConfig();
  EXPECT_EQ(Config().Skin(), QStringLiteral("Skins/Red.vgstyle"));
  ReleaseConfig();
  TShellFolders::ClearCache();
}

// ---- registration ----

class Registration : public ::testing::Test {
 protected:
  QString Record() const { return m_System.path() + QStringLiteral("/Qz6183/6183PhoneManager.ini"); }
  QTemporaryDir m_System;
};

TEST_F(Registration, WritesTheRecordBelowTheFirstSystemConfigFolder) {
  QTemporaryDir second;
  TScopedEnv env("XDG_CONFIG_DIRS", m_System.path() + QStringLiteral(":") + second.path());
  RegisterPhoneManager();
  ASSERT_TRUE(QFile::exists(Record()));
  QSettings record(Record(), QSettings::IniFormat);
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  EXPECT_EQ(record.value("Default").toString(), program);
  EXPECT_EQ(record.value("Path").toString(), QFileInfo(program).path() + QStringLiteral("/"));
  EXPECT_EQ(record.value("VersionCode").toUInt(), 201301061u);
  EXPECT_EQ(record.value("VersionName").toString(), QStringLiteral("1.0.1"));
  EXPECT_TRUE(QDir(second.path()).isEmpty());
  EXPECT_EQ(QDir(m_System.path() + QStringLiteral("/Qz6183")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("6183PhoneManager.ini")});
}

// Ordinary users cannot write the system folder: nothing is written, nothing is thrown or shown.
TEST_F(Registration, RefusedWriteIsIgnored) {
  qztest::WriteFile(m_System.path() + QStringLiteral("/Qz6183"), "a file where the vendor folder should be");
  TScopedEnv env("XDG_CONFIG_DIRS", m_System.path());
  RegisterPhoneManager();
  EXPECT_EQ(qztest::ReadFile(m_System.path() + QStringLiteral("/Qz6183")), "a file where the vendor folder should be");
}

}  // namespace
