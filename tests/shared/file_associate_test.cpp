// The .apk/.qpk association in the freedesktop places, read back by gio as the desktop reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "XdgSandbox.h"
#include "TestFiles.h"
#include "uFileAssociate.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

using namespace qz;
using namespace qztest;
using ::testing::HasSubstr;

namespace {

// The apk MIME type, shared by kTypes, the GioDefault checks and the expected mimeapps.list lines,
// which spell it out in full.
constexpr char kApkType[] = "application/vnd.android.package-archive";

// One association Associate is expected to write: the extension, the MIME type whose default it
// sets, the desktop entry id (the entry file is ProgId + ".desktop") and the description
// ReadAssociation should return.
struct TAssocType {
  const char* Extension;
  const char* MimeType;
  const char* ProgId;
  const char* Description;
};
// Each association test loops over both rows, so a row added here is checked by every per-type
// assertion below.
const TAssocType kTypes[] = {
    {"apk", kApkType, "6183Installer.APK", "Android程序安装包 (.apk)"},
    {"qpk", "application/x-qpk", "6183Installer.QPK", "6183专用Android程序安装包 (.qpk)"},
};

// The default application gio names for MimeType ("Default application for “type”: id"), or "".
QString GioDefault(const QString& MimeType) {
  // Asks gio for the MIME type's handlers and scans its output line by line, because the default
  // is one line among several.
  const TRun run = RunForOutput(QStringLiteral("gio"), {QStringLiteral("mime"), MimeType});
  for (const QByteArray& line : run.Output.split('\n')) {
    // Everything after the last ": " is the id, so "Default application for “x”: A.desktop" gives
    // "A.desktop"; when no line matches, the loop ends and the result is empty.
    if (line.startsWith("Default application for")) return QString::fromUtf8(line.mid(line.lastIndexOf(": ") + 2));
  }
  return {};
}

// A stand-in installer that records its arguments, one a line after their count.
QString MakeRecordingInstaller(const QString& Folder, const QString& ArgsFile) {
  // The installer file always sits directly in Folder under this fixed name, which is the path
  // Associate is given.
  const QString path = Folder + "/6183Installer";
  const QByteArray args = ArgsFile.toUtf8();
  // The script writes "$#" and then each argument on its own line to ArgsFile.part, then renames
  // it, so the args file appears only once it is complete. One argument "/a b.apk" gives "1\n/a
  // b.apk\n". The path goes inside single quotes as it is, so ArgsFile must hold no single quote.
  qztest::WriteScript(path,
                      "printf '%s\\n' \"$#\" \"$@\" > '" + args + ".part' && mv '" + args + ".part' '" + args + "'\n");
  return path;
}

// Folder names a command line must quote or escape: every reserved character, field codes and "%%" as
// text, "=" (which no program path may hold), Chinese letters.
const char* const kInstallerFolders[] = {
    "Suite dir/$HOME \"q\" \\ 'x'",
    "100% sure/%f %%u %",
    "a=b/~#;|&<>*?()`\t",
    "我的 套件/%%$0 \"$@\"",
};

// For each awkward folder this checks the association three ways: through ReadAssociation, through
// gio's view of the defaults, and by really launching a file through each entry.
TEST(FileAssociate, AssociateWritesBothTypesAsTheDesktopReadsThem) {
  for (const char* name : kInstallerFolders) {
    // Puts the folder name in any failure message, since every folder runs the same assertions.
    SCOPED_TRACE(name);
    // A new sandbox for each folder, so the first check can expect that nothing is associated yet.
    TXdgSandbox box;
    // Some names contain "/", so the installer can sit one folder deeper, for example in "100%
    // sure/%f %%u %".
    const QString folder = box.Root() + "/" + QString::fromUtf8(name);
    const QString argsFile = box.Root() + "/args.txt";
    const QString installer = MakeRecordingInstaller(folder, argsFile);

    // Associate must change IsAssociated from false to true; a write that leaves this false fails
    // here.
    EXPECT_FALSE(IsAssociated());
    Associate(installer);
    EXPECT_TRUE(IsAssociated());

    for (const TAssocType& type : kTypes) {
      SCOPED_TRACE(type.Extension);
      // ReadAssociation looks up by extension, not by MIME type or id.
      const TFileAssociateInfo info = TFileAssociate::ReadAssociation(type.Extension);
      EXPECT_EQ(info.ProgId, type.ProgId);
      EXPECT_EQ(info.Description, QString::fromUtf8(type.Description));
      // No icon is installed anywhere here: the entry names none rather than a missing file.
      EXPECT_EQ(info.DefaultIcon, "");
      // The entry text must not contain "Icon" at all, which also excludes an empty "Icon=" key.
      EXPECT_THAT(qztest::ReadFile(box.DesktopEntry(type.ProgId)), ::testing::Not(HasSubstr("Icon")));
      // gio must see the same default that the written mimeapps.list names.
      EXPECT_EQ(GioDefault(type.MimeType), QString(type.ProgId) + ".desktop");

      // Opening a file through the entry hands it to the installer as its one argument.
      QFile::remove(argsFile);
      // The file name holds double quotes and "$", so the entry's command has to hand it over as
      // one argument, with nothing expanded.
      const QString opened = box.Root() + "/my \"odd\" $package." + type.Extension;
      // gio launch runs the entry's command with the file; a nonzero exit shows gio's output in
      // the failure.
      const TRun launch = RunForOutput(QStringLiteral("gio"), {QStringLiteral("launch"), box.DesktopEntry(type.ProgId), opened});
      ASSERT_EQ(launch.ExitCode, 0) << launch.Output.toStdString();
      // The launch can return before the script has run, so the test waits up to 10000 ms for the
      // renamed args file.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(argsFile); }, 10000));
      // "1\n" and then the exact path: one argument, unchanged despite the quotes and "$".
      EXPECT_EQ(qztest::ReadFile(argsFile), ("1\n" + opened + "\n").toStdString());
    }

    // The MIME package and the rebuilt cache make a zip archive named ".qpk" a qpk, no longer a zip.
    const QString package = box.Root() + "/pack.qpk";
    // The file is a real zip archive, so it can only be typed as qpk if the installed MIME package
    // claims the ".qpk" name.
    qztest::MakeZip(package.toStdString(), {{"Config.ini", "[Info]\n"}});
    // -a limits gio's output to the content-type attribute that the next line looks for.
    const TRun info =
        RunForOutput(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), package});
    EXPECT_THAT(info.Output.toStdString(), HasSubstr("standard::content-type: application/x-qpk"));
    // The database that update-mime-database built knows qpk as a kind of zip.
    EXPECT_THAT(qztest::ReadFile(box.DataHome() + "/mime/subclasses"), HasSubstr("application/x-qpk application/zip\n"));
  }
}

// Before is written as the user's mimeapps.list, byte for byte, and After is the exact file
// expected once Associate has run.
struct TMimeAppsCase {
  const char* Name;
  const char* Before;  // nullptr: no mimeapps.list yet
  const char* After;
};

// Together the cases fix the merge rules: our default replaces the old value in place, and spaces
// around "=" are dropped; our id goes first in an Added Associations list; missing keys are
// appended to the end of their group; a missing group is added after a blank line; a missing final
// line break is added; comments and foreign groups and keys are left untouched.
const TMimeAppsCase kMimeAppsCases[] = {
    {"NoFile", nullptr,
     "[Default Applications]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
     "application/x-qpk=6183Installer.QPK.desktop\n"
     "\n"
     "[Added Associations]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop;\n"
     "application/x-qpk=6183Installer.QPK.desktop;\n"},
    {"ForeignGroupsAndLines",
     "# kept comment\n"
     "[Added Associations]\n"
     "application/vnd.android.package-archive=other.desktop;\n"
     "text/plain=editor.desktop;\n"
     "\n"
     "[Default Applications]\n"
     "text/plain=editor.desktop\n"
     "application/vnd.android.package-archive = other.desktop\n"
     "\n"
     "[Removed Associations]\n"
     "text/html=bad.desktop;\n"
     "\n"
     "[X-Own Group]\n"
     "application/vnd.android.package-archive=unrelated\n",
     "# kept comment\n"
     "[Added Associations]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop;other.desktop;\n"
     "text/plain=editor.desktop;\n"
     "application/x-qpk=6183Installer.QPK.desktop;\n"
     "\n"
     "[Default Applications]\n"
     "text/plain=editor.desktop\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
     "application/x-qpk=6183Installer.QPK.desktop\n"
     "\n"
     "[Removed Associations]\n"
     "text/html=bad.desktop;\n"
     "\n"
     "[X-Own Group]\n"
     "application/vnd.android.package-archive=unrelated\n"},
    {"NoFinalLineBreak",
     "[Added Associations]\n"
     "text/plain=editor.desktop;",
     "[Added Associations]\n"
     "text/plain=editor.desktop;\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop;\n"
     "application/x-qpk=6183Installer.QPK.desktop;\n"
     "\n"
     "[Default Applications]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
     "application/x-qpk=6183Installer.QPK.desktop\n"},
    // A lone CR ends no line: the value holding it is no id of ours, and the write replaces it whole.
    {"LoneCarriageReturn",
     "[Default Applications]\n"
     "application/x-qpk=6183Installer.QPK.desktop\rx\n",
     "[Default Applications]\n"
     "application/x-qpk=6183Installer.QPK.desktop\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
     "\n"
     "[Added Associations]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop;\n"
     "application/x-qpk=6183Installer.QPK.desktop;\n"},
    // A repeated group is one group to the readers: the old line is replaced where it stands and the new
    // one joins the first appearance.
    {"RepeatedGroup",
     "[Default Applications]\n"
     "text/plain=editor.desktop\n"
     "[Other]\n"
     "x=y\n"
     "[Default Applications]\n"
     "application/vnd.android.package-archive=other.desktop\n",
     "[Default Applications]\n"
     "text/plain=editor.desktop\n"
     "application/x-qpk=6183Installer.QPK.desktop\n"
     "[Other]\n"
     "x=y\n"
     "[Default Applications]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
     "\n"
     "[Added Associations]\n"
     "application/vnd.android.package-archive=6183Installer.APK.desktop;\n"
     "application/x-qpk=6183Installer.QPK.desktop;\n"},
};

// Fixture that only carries the TMimeAppsCase parameter.
class MimeAppsList : public ::testing::TestWithParam<TMimeAppsCase> {};

// The exact-bytes check is backed up by gio and IsAssociated, which must both read the merged file
// as ours.
TEST_P(MimeAppsList, KeepsEveryForeignLine) {
  TXdgSandbox box;
  // A null Before leaves no file, which is the NoFile case.
  if (GetParam().Before) qztest::WriteFile(box.MimeAppsList(), GetParam().Before);
  // Any installer path will do here, because only mimeapps.list is compared.
  Associate(MakeRecordingInstaller(box.Root(), box.Root() + "/args.txt"));
  EXPECT_EQ(qztest::ReadFile(box.MimeAppsList()), GetParam().After);
  EXPECT_EQ(GioDefault(kApkType), "6183Installer.APK.desktop");
  EXPECT_TRUE(IsAssociated());
}

// Names each instance after its case, for example
// "FileAssociate/MimeAppsList.KeepsEveryForeignLine/RepeatedGroup"; gtest allows only letters,
// digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(FileAssociate, MimeAppsList, ::testing::ValuesIn(kMimeAppsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Where the defaults are read from, and what counts as associated.
struct TReadCase {
  // Case name, used as the gtest parameter name.
  const char* Name;
  // Each path is written below box.Root(), so the cases depend on which subfolders of Root the
  // sandbox uses for the user and system config and data places.
  std::vector<std::pair<const char*, const char*>> Files;  // folder key ("config", ...) + file, contents
  // A colon-separated list; "QzDesk:Other" makes qzdesk-mimeapps.list, named after the lowered
  // first desktop name, outrank mimeapps.list, while "Other" alone leaves it unread.
  const char* Desktop;                                      // XDG_CURRENT_DESKTOP, nullptr: unset
  // The expected result of IsAssociated.
  bool Associated;
};

// Both defaults name our ids, which counts as associated wherever the file is read from.
constexpr char kBothOurs[] =
    "[Default Applications]\n"
    "application/vnd.android.package-archive=6183Installer.APK.desktop\n"
    "application/x-qpk=6183Installer.QPK.desktop\n";
// The apk default names another program; placed in a file that ranks higher, it overrides
// kBothOurs.
constexpr char kApkOther[] =
    "[Default Applications]\n"
    "application/vnd.android.package-archive=org.example.Other.desktop\n";

// Read together, the cases give the rules: both types must default to our ids; letter case in ids
// is ignored; only the first non-empty item of a ";" list counts; Added Associations alone is not
// enough; a lone CR spoils a value; the user's file outranks the machine's; and an empty user
// value falls through to the next file.
const TReadCase kReadCases[] = {
    {"NothingAnywhere", {}, nullptr, false},
    {"BothOurs", {{"config/mimeapps.list", kBothOurs}}, nullptr, true},
    {"ApkOnly",
     {{"config/mimeapps.list", "[Default Applications]\napplication/vnd.android.package-archive=6183Installer.APK.desktop\n"}},
     nullptr, false},
    {"ApkPointsElsewhere",
     {{"config/mimeapps.list",
       "[Default Applications]\napplication/vnd.android.package-archive=org.example.Other.desktop\n"
       "application/x-qpk=6183Installer.QPK.desktop\n"}},
     nullptr, false},
    {"SmallLetters",
     {{"config/mimeapps.list",
       "[Default Applications]\napplication/vnd.android.package-archive=6183installer.apk.desktop\n"
       "application/x-qpk=6183installer.qpk.desktop\n"}},
     nullptr, true},
    {"FirstOfAList",
     {{"config/mimeapps.list",
       "[Default Applications]\napplication/vnd.android.package-archive=6183Installer.APK.desktop;other.desktop;\n"
       "application/x-qpk=;6183Installer.QPK.desktop\n"}},
     nullptr, true},
    {"SecondOfAList",
     {{"config/mimeapps.list",
       "[Default Applications]\napplication/vnd.android.package-archive=other.desktop;6183Installer.APK.desktop\n"
       "application/x-qpk=6183Installer.QPK.desktop\n"}},
     nullptr, false},
    {"OnlyAddedNotDefault",
     {{"config/mimeapps.list",
       "[Added Associations]\napplication/vnd.android.package-archive=6183Installer.APK.desktop;\n"
       "application/x-qpk=6183Installer.QPK.desktop;\n"}},
     nullptr, false},
    {"LoneCarriageReturn",
     {{"config/mimeapps.list",
       "[Default Applications]\napplication/vnd.android.package-archive=6183Installer.APK.desktop\n"
       "application/x-qpk=6183Installer.QPK.desktop\rx\n"}},
     nullptr, false},
    {"MachineConfig", {{"sysconfig/mimeapps.list", kBothOurs}}, nullptr, true},
    {"UserOutranksMachine", {{"config/mimeapps.list", kApkOther}, {"sysconfig/mimeapps.list", kBothOurs}}, nullptr, false},
    {"EmptyUserValueFallsThrough",
     {{"config/mimeapps.list", "[Default Applications]\napplication/vnd.android.package-archive=\n"},
      {"sysconfig/mimeapps.list", kBothOurs}},
     nullptr, true},
    {"LegacyDataFolders", {{"sysdata/applications/mimeapps.list", kBothOurs}}, nullptr, true},
    {"DesktopFileOutranks",
     {{"config/qzdesk-mimeapps.list", kApkOther}, {"config/mimeapps.list", kBothOurs}}, "QzDesk:Other", false},
    {"OtherDesktopsFileIgnored",
     {{"config/qzdesk-mimeapps.list", kApkOther}, {"config/mimeapps.list", kBothOurs}}, "Other", true},
};

// Fixture that only carries the TReadCase parameter.
class ReadDefaults : public ::testing::TestWithParam<TReadCase> {};

TEST_P(ReadDefaults, IsAssociated) {
  TXdgSandbox box;
  // The desktop variable is set before IsAssociated runs, because it decides which files are read.
  if (GetParam().Desktop) box.SetEnv("XDG_CURRENT_DESKTOP", QString::fromUtf8(GetParam().Desktop));
  // Folders are made as needed, so each case lists only the files it wants.
  for (const auto& [file, text] : GetParam().Files) qztest::WriteFile(box.Root() + "/" + file, text);
  EXPECT_EQ(IsAssociated(), GetParam().Associated);
}

INSTANTIATE_TEST_SUITE_P(FileAssociate, ReadDefaults, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A refused write ends Associate quietly, and nothing after it happens; a folder that cannot be made is
// skipped and the rest goes on.
struct TRefusalCase {
  // The case's name, used for the gtest parameter name.
  const char* Name;
  // Prepares the refusal, and runs after PATH is set so that it can replace PATH.
  std::function<void(TXdgSandbox&)> Setup;
  // What should exist afterwards: the apk default line, the apk entry, the qpk default line, the
  // qpk MIME package, and a run of update-mime-database.
  bool ApkDefault, ApkEntry, QpkDefault, QpkPackage, Notice;
};

// The flags show the order of steps: apk default, apk entry, qpk package, qpk default, notice. A
// refused file clears every later flag, while an applications path that is a plain file costs only
// the entry.
const TRefusalCase kRefusalCases[] = {
    {"NothingRefused", [](TXdgSandbox&) {}, true, true, true, true, true},
    {"MimeAppsListRefused", [](TXdgSandbox& Box) { RefuseFile(Box.ConfigHome(), "mimeapps.list"); }, false, false,
     false, false, false},
    {"ApkEntryRefused",
     [](TXdgSandbox& Box) { RefuseFile(Box.DataHome() + "/applications", "6183Installer.APK.desktop"); }, true, false,
     false, false, false},
    {"QpkPackageRefused", [](TXdgSandbox& Box) { RefuseFile(Box.DataHome() + "/mime/packages", "6183Installer-qpk.xml"); },
     true, true, false, false, false},
    {"ApplicationsFolderCannotBeMade",
     [](TXdgSandbox& Box) { qztest::WriteFile(Box.DataHome() + "/applications", "a file"); },
     true, false, true, true, true},
    {"NoticeProgramMissing", [](TXdgSandbox& Box) { Box.SetEnv("PATH", Box.Root() + "/nobin"); }, true, true, true,
     true, false},
};

class Refusal : public ::testing::TestWithParam<TRefusalCase> {};

// The same assertions run for every case; only Setup and the expected flags differ.
TEST_P(Refusal, IsSwallowedAndEndsTheSteps) {
  const TRefusalCase& c = GetParam();
  TXdgSandbox box;
  // A stand-in for update-mime-database that records its arguments.
  const QString noticeFile = box.Root() + "/notice.txt";
  // This script writes each argument it gets on its own line to notice.txt, so the test can check
  // the exact folder it was called with.
  qztest::WriteScript(box.Root() + "/bin/update-mime-database",
                      "printf '%s\\n' \"$@\" > '" + noticeFile.toUtf8() + "'\n");
  // The sandbox's bin comes first in PATH, so this script is found before any update-mime-database
  // on the system.
  box.SetEnv("PATH", box.Root() + "/bin:" + qEnvironmentVariable("PATH"));
  // NoticeProgramMissing replaces PATH at this point with a folder that has no such program.
  c.Setup(box);

  // No installer file exists at this path; these cases check only what gets written, and any
  // exception counts as a failure.
  EXPECT_NO_THROW(Associate(box.Root() + "/6183Installer"));

  const QByteArray mimeApps = QByteArray::fromStdString(qztest::ReadFile(box.MimeAppsList()));
  EXPECT_EQ(mimeApps.contains("application/vnd.android.package-archive=6183Installer.APK.desktop\n"), c.ApkDefault);
  EXPECT_EQ(QFileInfo(box.DesktopEntry("6183Installer.APK")).isFile(), c.ApkEntry);
  EXPECT_EQ(mimeApps.contains("application/x-qpk=6183Installer.QPK.desktop\n"), c.QpkDefault);
  EXPECT_EQ(QFileInfo(box.DataHome() + "/mime/packages/6183Installer-qpk.xml").isFile(), c.QpkPackage);
  // A run must get exactly one argument, the mime folder in the data home; without a run the file
  // stays empty.
  EXPECT_EQ(qztest::ReadFile(noticeFile), c.Notice ? (box.DataHome() + "/mime\n").toStdString() : std::string());
  // IsAssociated needs both defaults, so the cases that lose either one read as not associated.
  EXPECT_EQ(IsAssociated(), c.ApkDefault && c.QpkDefault);
}

INSTANTIATE_TEST_SUITE_P(FileAssociate, Refusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Links planted at the files the association writes are replaced, never written through.
TEST(FileAssociate, PlantedLinksAreReplacedNotFollowed) {
  TXdgSandbox box;
  // A file outside every XDG place, which all four planted links point to.
  const QString victim = box.Root() + "/victim";
  qztest::WriteFile(victim, "# private\n");
  // The file starts with owner read and write only, so any chmod made through a link would show.
  ASSERT_TRUE(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  // All four files that Associate writes: both entries, the qpk package and mimeapps.list.
  const QStringList planted{box.DesktopEntry("6183Installer.QPK"), box.DesktopEntry("6183Installer.APK"),
                            box.DataHome() + "/mime/packages/6183Installer-qpk.xml", box.MimeAppsList()};
  for (const QString& link : planted) {
    // The parent folders must exist before a link can be made inside them.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    // QFile::link makes a symbolic link at link that points to victim.
    ASSERT_TRUE(QFile::link(victim, link)) << link.toStdString();
  }

  Associate(MakeRecordingInstaller(box.Root(), box.Root() + "/args.txt"));

  // The private content is unchanged, so nothing was written through a link.
  EXPECT_EQ(qztest::ReadFile(victim), "# private\n");
  // Qt reports the User bits along with the Owner bits because the test's own user owns the file;
  // together they mean the mode stayed owner read/write.
  EXPECT_EQ(QFile::permissions(victim), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
  for (const QString& file : planted) {
    SCOPED_TRACE(file.toStdString());
    // Each path is now a regular file of its own and no longer a link.
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(QFileInfo(file).isFile());
  }
  EXPECT_TRUE(IsAssociated());
  EXPECT_EQ(GioDefault(kApkType), "6183Installer.APK.desktop");
}

// Root with another user's HOME and XDG_* (sudo -E) leaves that user's association alone and makes no
// folder there.
TEST(FileAssociate, RootWritesNothingIntoAnotherUsersFolders) {
  // Handing folders to another user needs root, so other runs skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  // A uid other than root's; the homes are given to it below.
  constexpr uid_t kOtherUser = 65534;
  TXdgSandbox box;
  ASSERT_TRUE(QDir().mkpath(box.ConfigHome()));
  ASSERT_TRUE(QDir().mkpath(box.DataHome()));
  // Both homes now belong to that uid while HOME and XDG_* still point at them.
  for (const QString& folder : {box.ConfigHome(), box.DataHome()})
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);

  Associate(MakeRecordingInstaller(box.Root(), box.Root() + "/args.txt"));

  // Hidden entries count too, so not even a temporary file may be left behind.
  EXPECT_TRUE(QDir(box.ConfigHome()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_TRUE(QDir(box.DataHome()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_FALSE(IsAssociated());
  // RepairAssociation also writes nothing and returns false here.
  EXPECT_FALSE(RepairAssociation(box.Root() + "/6183Installer"));
}

// Each id is refused before anything is written: empty, holding a path separator, leading dot, ";"
// (the list separator in mimeapps values), a line break, or non-ASCII letters.
TEST(FileAssociate, UnusableProgIdWritesNothing) {
  TXdgSandbox box;
  for (const char* progId : {"", "../../evil", "a/b", ".hidden", "x;y", "two\nlines", "空"}) {
    SCOPED_TRACE(progId);
    // The fields are extension, id, description, icon and command; WriteAssociation must return
    // false for every id.
    EXPECT_FALSE(TFileAssociate::WriteAssociation({"apk", QString::fromUtf8(progId), "d", "i", "c"}));
  }
  // Since each write was refused, no mimeapps.list was created and the data home has no entries.
  EXPECT_FALSE(QFile::exists(box.MimeAppsList()));
  EXPECT_TRUE(QDir(box.DataHome()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
  // "../../evil" must not have produced a file two levels up either.
  EXPECT_TRUE(QDir(box.Root()).entryList({"evil*"}).isEmpty());
}

// The description holds a leading space, a backslash, a newline, a tab and ";"; the command holds
// quotes, backslashes and %f. All must come back unchanged after writing and reading.
TEST(FileAssociate, ValuesSurviveTheKeyFileEscapes) {
  TXdgSandbox box;
  const TFileAssociateInfo written{"apk", "Qz.Test_1", " lead\\back\nnew\ttab;semi", "/icons/a b.png",
                                   "\"/x y/\\\\z\" %f"};
  ASSERT_TRUE(TFileAssociate::WriteAssociation(written));
  // The lookup uses "APK" in capitals: letter case in the extension is ignored, and Extension
  // echoes the argument as it was given.
  const TFileAssociateInfo read = TFileAssociate::ReadAssociation("APK");
  EXPECT_EQ(read.Extension, "APK");
  EXPECT_EQ(read.ProgId, written.ProgId);
  EXPECT_EQ(read.Description, written.Description);
  EXPECT_EQ(read.DefaultIcon, written.DefaultIcon);
  EXPECT_EQ(read.OpenCommand, written.OpenCommand);
}

// Extensions other than apk and qpk are written and read through the same calls, with their MIME
// type taken from the MIME database.
TEST(FileAssociate, ExtensionsBeyondTheTwoTypes) {
  TXdgSandbox box;
  // The system MIME database names the type of a common extension.
  ASSERT_TRUE(TFileAssociate::WriteAssociation({"txt", "Qz.Text", "Text", "", "x %f"}));
  // "txt" resolves to text/plain, and its default line names the entry.
  EXPECT_THAT(qztest::ReadFile(box.MimeAppsList()), HasSubstr("text/plain=Qz.Text.desktop\n"));
  EXPECT_EQ(TFileAssociate::ReadAssociation("txt").ProgId, "Qz.Text");
  // An extension no type claims has no place to point from: only the program's entry is written.
  ASSERT_TRUE(TFileAssociate::WriteAssociation({"zzqq", "Qz.None", "None", "", "x %f"}));
  // The entry is written even though no MIME type claims the extension.
  EXPECT_TRUE(QFileInfo(box.DesktopEntry("Qz.None")).isFile());
  EXPECT_THAT(qztest::ReadFile(box.MimeAppsList()), ::testing::Not(HasSubstr("Qz.None")));
  // Reading such an extension returns empty fields, because no default points to the entry.
  const TFileAssociateInfo none = TFileAssociate::ReadAssociation("zzqq");
  EXPECT_EQ(none.ProgId, "");
  EXPECT_EQ(none.Description, "");
}

// ---- The entries' icon.

// Writes an empty file at Path (folders made as needed).
void Touch(const QString& Path) { qztest::WriteFile(Path, ""); }

// Setup plants files for one type, and Icon gives the DefaultIcon that type should then read back,
// with "" meaning none.
struct TIconCase {
  const char* Name;
  std::function<void(TXdgSandbox&, const QString& Folder, const QString& Type)> Setup;  // Folder: the installer's
  std::function<QString(TXdgSandbox&, const QString& Folder, const QString& Type)> Icon;
};

// A theme icon is named by its bare name, without folder or suffix.
const auto kThemeName = [](TXdgSandbox&, const QString&, const QString& Type) { return "net.qz6183." + Type; };
// The picture beside the installer is named by its full path.
const auto kSibling = [](TXdgSandbox&, const QString& Folder, const QString& Type) {
  return Folder + "/Icon/" + Type + ".png";
};
// No icon expected: the entry gets no Icon key.
const auto kNone = [](TXdgSandbox&, const QString&, const QString&) { return QString(); };

// A hicolor icon counts when it sits in the data home or in a data dir, in a size folder or
// "scalable", under mimetypes or apps, as png or svg; such an icon wins over the picture beside
// the installer.
const TIconCase kIconCases[] = {
    {"ThemeIconInADataDir",
     [](TXdgSandbox& Box, const QString&, const QString& Type) {
       // A 48x48 png under mimetypes in a data dir.
       Touch(Box.DataDir() + "/icons/hicolor/48x48/mimetypes/net.qz6183." + Type + ".png");
     },
     kThemeName},
    {"ScalableThemeIconInTheDataHome",
     [](TXdgSandbox& Box, const QString&, const QString& Type) {
       // A scalable svg under apps in the data home.
       Touch(Box.DataHome() + "/icons/hicolor/scalable/apps/net.qz6183." + Type + ".svg");
     },
     kThemeName},
    {"ThemeIconOutranksTheSibling",
     [](TXdgSandbox& Box, const QString& Folder, const QString& Type) {
       // A theme icon and a picture beside the installer both exist; the theme name is expected.
       Touch(Box.DataDir() + "/icons/hicolor/256x256/apps/net.qz6183." + Type + ".png");
       Touch(Folder + "/Icon/" + Type + ".png");
     },
     kThemeName},
    {"SiblingPicture",
     [](TXdgSandbox&, const QString& Folder, const QString& Type) { Touch(Folder + "/Icon/" + Type + ".png"); },
     kSibling},
    // Only hicolor is every desktop's theme; another theme's icon, a wrong picture format or another name
    // is not one the desktop is sure to draw, and the old .ico picture is no desktop icon.
    {"NothingUsable",
     [](TXdgSandbox& Box, const QString& Folder, const QString& Type) {
       // Each file here breaks one rule: another theme, an .ico suffix, a missing category folder,
       // another name, an .ico picture, and a folder named like the png.
       Touch(Box.DataDir() + "/icons/OtherTheme/48x48/apps/net.qz6183." + Type + ".png");
       Touch(Box.DataDir() + "/icons/hicolor/48x48/apps/net.qz6183." + Type + ".ico");
       Touch(Box.DataDir() + "/icons/hicolor/48x48/net.qz6183." + Type + ".png");
       Touch(Box.DataDir() + "/icons/hicolor/48x48/apps/net.qz6183." + Type + "-old.png");
       Touch(Folder + "/Icon/" + Type + ".ico");
       QDir().mkpath(Folder + "/Icon/" + Type + ".png");  // a folder is no picture
     },
     kNone},
    {"Nothing", [](TXdgSandbox&, const QString&, const QString&) {}, kNone},
};

// gtest prints the parameter through this, so failures show the case name.
void PrintTo(const TIconCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Icons : public ::testing::TestWithParam<TIconCase> {};

// The same expectations apply to both types, with Setup and Icon called once per type.
TEST_P(Icons, NameAnInstalledThemeIconOrThePictureBesideTheInstaller) {
  TXdgSandbox box;
  const QString folder = box.Root() + "/suite";
  // Setup runs for each type before the single Associate, so both entries see their own files.
  for (const TAssocType& type : kTypes) GetParam().Setup(box, folder, type.Extension);
  Associate(folder + "/6183Installer");
  for (const TAssocType& type : kTypes) {
    SCOPED_TRACE(type.Extension);
    const QString icon = GetParam().Icon(box, folder, type.Extension);
    EXPECT_EQ(TFileAssociate::ReadAssociation(type.Extension).DefaultIcon, icon);
    // An "Icon=" line appears exactly when an icon is expected.
    EXPECT_EQ(QByteArray::fromStdString(qztest::ReadFile(box.DesktopEntry(type.ProgId))).contains("Icon="), !icon.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(FileAssociate, Icons, ::testing::ValuesIn(kIconCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Repairing an association that another copy wrote.

// What a write leaves behind: each file below the sandbox's config and data homes with its bytes, and
// with Identity its inode and change time too (files are replaced by renaming, so a rewrite shows even
// when the bytes stay the same).
std::map<QString, std::string> Snapshot(TXdgSandbox& Box, bool Identity = true) {
  // Keyed by full path; the map's ordering lets two snapshots be compared with ==.
  std::map<QString, std::string> files;
  for (const QString& root : {Box.ConfigHome(), Box.DataHome()}) {
    // Walks all files below each home, hidden ones included, at any depth.
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      struct stat st {};
      // stat supplies the inode and change time used below.
      EXPECT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
      files[path] = qztest::ReadFile(path);
      // Adds "|inode:seconds.nanoseconds", for example "|812:40.5"; a file replaced by renaming
      // gets a new inode, so the snapshot changes even when the bytes are the same.
      if (Identity) {
        files[path] += "|" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
      }
    }
  }
  return files;
}

// Setup builds the state before this copy starts; Repaired is both RepairAssociation's expected
// result and whether files get rewritten.
struct TRepairCase {
  const char* Name;
  // What was there before this copy starts; Self is this copy's installer.
  std::function<void(TXdgSandbox&, const QString& Self)> Setup;
  bool Repaired;
};

// User lines that a repair must keep; a case that writes them turns on the check for them below.
constexpr char kForeignLines[] =
    "# kept comment\n"
    "[Default Applications]\n"
    "text/plain=editor.desktop\n"
    "[X-Own Group]\n"
    "a=b\n";

// Repair rewrites when the files differ from what this copy would write (another copy's command, a
// lost entry, a changed icon, ids in other letter case), but only when both types are already
// associated.
const TRepairCase kRepairCases[] = {
    {"CopyThatMovedAway",
     [](TXdgSandbox& Box, const QString&) {
       qztest::WriteFile(Box.MimeAppsList(), kForeignLines);
       // Another copy associates from its own folder, which is then deleted, so the entries'
       // command points to a missing file.
       const QString old = MakeRecordingInstaller(Box.Root() + "/old place", Box.Root() + "/old.txt");
       Associate(old);
       QDir(Box.Root() + "/old place").removeRecursively();
     },
     true},
    // Two copies on one machine: the one started last owns the association.
    {"AnotherCopyThatStillExists",
     [](TXdgSandbox& Box, const QString&) {
       // This copy's folder still exists, yet repair rewrites anyway.
       Associate(MakeRecordingInstaller(Box.Root() + "/other", Box.Root() + "/other.txt"));
     },
     true},
    {"ThisCopy", [](TXdgSandbox&, const QString& Self) { Associate(Self); }, false},
    {"ThisCopyWithAnEntryLost",
     [](TXdgSandbox& Box, const QString& Self) {
       Associate(Self);
       // The qpk entry is gone while mimeapps.list still names it, which counts as associated but
       // needs a rewrite.
       QFile::remove(Box.DesktopEntry("6183Installer.QPK"));
     },
     true},
    {"ThemeIconInstalledSince",
     [](TXdgSandbox& Box, const QString& Self) {
       Associate(Self);
       // A hicolor icon appears after associating, so the entry should now name the theme icon.
       Touch(Box.DataDir() + "/icons/hicolor/64x64/mimetypes/net.qz6183.apk.png");
     },
     true},
    {"SiblingPictureGoneSince",
     [](TXdgSandbox&, const QString& Self) {
       // The sibling picture exists at association time and is deleted afterwards, so the entry's
       // icon path is out of date.
       const QString picture = QFileInfo(Self).path() + "/Icon/qpk.png";
       Touch(picture);
       Associate(Self);
       QFile::remove(picture);
     },
     true},
    {"IdsInSmallLetters",
     [](TXdgSandbox& Box, const QString&) {
       // Ids in small letters read as associated, but they are not the bytes this copy writes, so
       // a repair rewrites them.
       qztest::WriteFile(Box.MimeAppsList(),
                         "[Default Applications]\napplication/vnd.android.package-archive=6183installer.apk.desktop\n"
                         "application/x-qpk=6183installer.qpk.desktop\n");
     },
     true},
    // Not associated: that is the prompt's business, nothing is written here.
    {"NothingAssociated", [](TXdgSandbox&, const QString&) {}, false},
    {"ApkPointsElsewhere",
     [](TXdgSandbox& Box, const QString&) {
       // The other copy's entries exist, but the apk default points elsewhere, so nothing is
       // associated and repair leaves it all alone.
       Associate(Box.Root() + "/other/6183Installer");
       qztest::WriteFile(Box.MimeAppsList(),
                         "[Default Applications]\napplication/vnd.android.package-archive=org.example.Other.desktop\n"
                         "application/x-qpk=6183Installer.QPK.desktop\n");
     },
     false},
};

// Prints the case name in failure messages instead of the parameter's raw bytes.
void PrintTo(const TRepairCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Repair : public ::testing::TestWithParam<TRepairCase> {};

// Each case checks the result, what changed on disk, how many notices ran, and that a second
// repair finds nothing left to do.
TEST_P(Repair, RewritesOnlyAnEntryThatIsNotThisCopys) {
  const TRepairCase& c = GetParam();
  TXdgSandbox box;
  // Every rewrite ends in the change notice; the stand-in counts them.
  const QString notices = box.Root() + "/notices.txt";
  // Appends one "x" line for each run, so the file's content counts the notices.
  qztest::WriteScript(box.Root() + "/bin/update-mime-database", "echo x >> '" + notices.toUtf8() + "'\n");
  // The sandbox's bin goes first in PATH so that this script is the one that runs.
  box.SetEnv("PATH", box.Root() + "/bin:" + qEnvironmentVariable("PATH"));
  // A folder a command line must quote, with Chinese letters.
  const QString self = MakeRecordingInstaller(box.Root() + "/我的 套件/$HOME 100% \"q\" 'x' \\", box.Root() + "/args.txt");
  c.Setup(box, self);
  // The state before the repair; a repair must leave it unchanged.
  const bool associated = IsAssociated();
  // Setup wrote the foreign lines only when this marker is in the file.
  const bool foreign = qztest::ReadFile(box.MimeAppsList()).find("# kept comment") != std::string::npos;
  // Setup's own notices are removed so that only the repair's runs are counted.
  QFile::remove(notices);
  // Taken with identity, so even a byte-identical rewrite would show up.
  const auto before = Snapshot(box);

  EXPECT_EQ(RepairAssociation(self), c.Repaired);

  // A repair never changes whether both types are associated.
  EXPECT_EQ(IsAssociated(), associated);
  if (c.Repaired) {
    // Exactly one notice for the whole repair.
    EXPECT_EQ(qztest::ReadFile(notices), "x\n");
    // What it wrote is what associating this copy writes, to the byte.
    const auto repaired = Snapshot(box, false);
    Associate(self);
    EXPECT_EQ(Snapshot(box, false), repaired);
    // The command read back holds the Chinese folder name as plain text.
    EXPECT_THAT(TFileAssociate::ReadAssociation("qpk").OpenCommand.toStdString(), HasSubstr("我的 套件"));
  } else {
    // An identity snapshot, so any rewrite, even one with the same bytes, fails this check.
    EXPECT_EQ(Snapshot(box), before) << "nothing is written";
    EXPECT_FALSE(QFile::exists(notices));
  }
  if (foreign) {
    // The user's other choices stay.
    EXPECT_THAT(qztest::ReadFile(box.MimeAppsList()),
                ::testing::AllOf(HasSubstr("# kept comment\n"), HasSubstr("text/plain=editor.desktop\n"),
                                 HasSubstr("[X-Own Group]\na=b\n")));
  }

  // The next start finds everything current and writes nothing: the command and icon read back exactly
  // as written.
  const auto after = Snapshot(box);
  QFile::remove(notices);
  // False means the command and icon read back exactly as they were written.
  EXPECT_FALSE(RepairAssociation(self));
  EXPECT_EQ(Snapshot(box), after);
  EXPECT_FALSE(QFile::exists(notices));
}

INSTANTIATE_TEST_SUITE_P(FileAssociate, Repair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Associate writes entries for a path that does not exist; an empty installer path then makes
// RepairAssociation return false without writing.
TEST(FileAssociate, RepairWithoutAnInstallerWritesNothing) {
  TXdgSandbox box;
  Associate(box.Root() + "/gone/6183Installer");
  const auto before = Snapshot(box);
  // Any write at all would change an inode or a change time in the snapshot.
  EXPECT_FALSE(RepairAssociation(QString()));
  EXPECT_EQ(Snapshot(box), before);
}

}  // namespace
