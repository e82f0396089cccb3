// "DownloadList.xml": what the window saves comes back as it was, a first start and a file that cannot be
// read start with empty lists, and categories and items are found whatever their letter case.

#include "AppDLConfig.h"
#include "DownloadTestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

namespace {

using phonemanager::EDownloadListError;
using phonemanager::TAppDLList;

// Collects the tag names of Parent's direct child elements in document order, skipping text and
// comment nodes, so tests can check both the order of elements and which optional children were
// left out.
QStringList ChildNames(const QDomNode& Parent) {
  QStringList names;
  for (QDomElement e = Parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) names << e.tagName();
  return names;
}

// Uses EXPECT rather than ASSERT because a helper returning a value cannot use ASSERT; an
// unopenable or unparsable file is recorded as a failure and yields an empty document, so the
// later checks fail too.
QDomDocument Parse(const QString& Path) {
  QFile file(Path);
  QDomDocument doc;
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(doc.setContent(&file)) << Path.toStdString();
  return doc;
}

// Each test gets its own TFolder, so the list file never carries over from one test to the next.
class DownloadListTest : public ::testing::Test {
 protected:
  // The name is appended straight to Path(), so Path() must already end in a separator.
  QString FileName() const { return Folder.Path() + "DownloadList.xml"; }
  dltest::TFolder Folder;
};

TEST_F(DownloadListTest, AFirstStartHasEmptyListsAndSavesTheFourCategoriesInOrder) {
  TAppDLList list;
  list.Load(FileName());
  EXPECT_EQ(list.DownloadCount(), 0);
  EXPECT_EQ(list.AppCount(), 0);
  EXPECT_EQ(list.RingCount(), 0);
  EXPECT_EQ(list.PictureCount(), 0);
  // Saving after loading a missing file creates the file at the path given to Load.
  list.Save();

  QFile file(FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Checks the raw bytes rather than the parsed document because the parser does not keep the
  // declaration, and this expects the exact lowercase "utf-8" text.
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text.toStdString();
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(text));
  EXPECT_EQ(doc.documentElement().tagName(), "List");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ChildNames(doc.documentElement()), (QStringList{"Download", "App", "Ring", "Picture"}));
}

TEST_F(DownloadListTest, WhatTheWindowSavesComesBack) {
  // A page may hand over a link with a control character; it is left out of the file, and the link still
  // parses the same (it is not Base64).
  const QString hostileLink = dltest::Link("2|r1|铃声|http://h/r.mp3") + QChar(0x01);
  {
    TAppDLList list;
    list.Load(FileName());
    list.ClearDownload();
    list.ClearApp();
    list.ClearRing();
    list.ClearPicture();
    // The arguments are URL, folder, ring flags, size, percent and file name, as the reads further
    // down confirm.
    list.AddDownload("Qzdl://AAAA", "/dl/App/", 0, 1000, 45.5f, "a.apk");
    // 3000000000 is above the 32-bit signed limit of 2147483647, so this row only comes back
    // intact if Size is stored and read as a 64-bit value.
    list.AddDownload("Qzdl://BBBB", "/dl/Ring/", 5, 3000000000LL, 100.0f, "夏天.mp3");
    list.AddDownload("Qzdl://CCCC", "/dl/", 0, 0, 33.333333f, "");
    list.AddApp("Qzdl://DDDD", "com.example.demo.png", 123456, "/dl/App/demo.apk", "1.2.3");
    list.AddRing(hostileLink, "/dl/Ring/r.mp3", 42);
    list.AddPicture("Qzdl://FFFF", "/dl/Picture/壁纸 1.jpg", 7);
    list.Save();
  }

  const QDomDocument doc = Parse(FileName());
  const QDomElement downloads = doc.documentElement().firstChildElement("Download");
  const QDomElement first = downloads.firstChildElement("Item");
  // The first row's RingFlags is 0, so no RingFlags element is written; the second row's 5 is
  // written as the last child.
  EXPECT_EQ(ChildNames(first), (QStringList{"Path", "File", "Percent", "Size"})) << "no RingFlags for 0";
  EXPECT_EQ(first.firstChildElement("Percent").text(), "45.5");
  EXPECT_EQ(ChildNames(first.nextSiblingElement()), (QStringList{"Path", "File", "Percent", "Size", "RingFlags"}));
  EXPECT_EQ(first.nextSiblingElement().firstChildElement("Percent").text(), "100");
  EXPECT_EQ(first.nextSiblingElement().nextSiblingElement().firstChildElement("Percent").text(), "33.3333");
  // An App item holds Icon, Version, FileName and Size as children; the URL is an attribute, so it
  // is not in this list.
  EXPECT_EQ(ChildNames(doc.documentElement().firstChildElement("App").firstChildElement()),
            (QStringList{"Icon", "Version", "FileName", "Size"}));

  TAppDLList list;
  list.Load(FileName());
  ASSERT_EQ(list.DownloadCount(), 3);
  // GetDownload indexes rows in the order they appear in the file, and row 1 is the one added
  // second.
  QDomElement d = list.GetDownload(1);
  EXPECT_EQ(TAppDLList::ReadURL(d), "Qzdl://BBBB");
  EXPECT_EQ(TAppDLList::ReadPath(d), "/dl/Ring/");
  EXPECT_EQ(TAppDLList::ReadFile(d), "夏天.mp3");
  EXPECT_EQ(TAppDLList::ReadSize(d), 3000000000LL);
  EXPECT_FLOAT_EQ(TAppDLList::ReadPercent(d), 100.0f);
  EXPECT_EQ(TAppDLList::ReadRingFlags(d), 5);
  d = list.GetDownload(0);
  EXPECT_FLOAT_EQ(TAppDLList::ReadPercent(d), 45.5f);
  EXPECT_EQ(TAppDLList::ReadRingFlags(d), 0);
  EXPECT_EQ(TAppDLList::ReadFile(list.GetDownload(2)), "");

  ASSERT_EQ(list.AppCount(), 1);
  const QDomElement app = list.GetApp(0);
  EXPECT_EQ(TAppDLList::ReadURL(app), "Qzdl://DDDD");
  EXPECT_EQ(TAppDLList::ReadIcon(app), "com.example.demo.png");
  EXPECT_EQ(TAppDLList::ReadVersion(app), "1.2.3");
  EXPECT_EQ(TAppDLList::ReadFileName(app), "/dl/App/demo.apk");
  EXPECT_EQ(TAppDLList::ReadSize(app), 123456);

  ASSERT_EQ(list.RingCount(), 1);
  EXPECT_EQ(TAppDLList::ReadURL(list.GetRing(0)), hostileLink.chopped(1));
  EXPECT_EQ(TAppDLList::ReadFileName(list.GetRing(0)), "/dl/Ring/r.mp3");
  ASSERT_EQ(list.PictureCount(), 1);
  EXPECT_EQ(TAppDLList::ReadFileName(list.GetPicture(0)), "/dl/Picture/壁纸 1.jpg");
  EXPECT_EQ(TAppDLList::ReadSize(list.GetPicture(0)), 7);

  // Clearing empties the categories in place; a save then keeps the four empty elements.
  list.ClearDownload();
  list.ClearApp();
  list.ClearRing();
  list.ClearPicture();
  // Saving right after clearing shows that the four category elements stay in place after they are
  // emptied.
  list.Save();
  const QDomDocument cleared = Parse(FileName());
  EXPECT_EQ(ChildNames(cleared.documentElement()), (QStringList{"Download", "App", "Ring", "Picture"}));
  // hasChildNodes also counts whitespace text, so the emptied elements must hold no indentation
  // either.
  for (QDomElement e = cleared.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    EXPECT_FALSE(e.hasChildNodes()) << e.tagName().toStdString();
}

TEST_F(DownloadListTest, ReadersFollowTheFileNotTheWriter) {
  // Another letter case, items not named "Item", a category never written, values that are no numbers.
  qztest::WriteFile(FileName(),
                    "<?xml version=\"1.0\"?>\n<list>\n"
                    "  <download>\n"
                    "    <Entry url=\"Qzdl://AAAA\"><PATH>/dl/</PATH><percent>12.5</percent><SIZE>x</SIZE></Entry>\n"
                    "    <!-- a comment is no item -->\n"
                    "    <Item URL=\"Qzdl://BBBB\"><RingFlags>4</RingFlags><Percent>abc</Percent></Item>\n"
                    "  </download>\n"
                    "  <Ring/>\n"
                    "</list>\n");
  TAppDLList list;
  list.Load(FileName());
  // Both <Entry> and <Item> count as rows, because any child element is a row; the XML comment
  // between them is not counted.
  ASSERT_EQ(list.DownloadCount(), 2);
  const QDomElement entry = list.GetDownload(0);
  EXPECT_EQ(TAppDLList::ReadURL(entry), "Qzdl://AAAA");
  EXPECT_EQ(TAppDLList::ReadPath(entry), "/dl/");
  EXPECT_FLOAT_EQ(TAppDLList::ReadPercent(entry), 12.5f);
  EXPECT_EQ(TAppDLList::ReadSize(entry), 0);
  EXPECT_EQ(TAppDLList::ReadRingFlags(entry), 0);
  EXPECT_EQ(TAppDLList::ReadIcon(entry), "");
  EXPECT_FLOAT_EQ(TAppDLList::ReadPercent(list.GetDownload(1)), 0.0f);
  EXPECT_EQ(TAppDLList::ReadRingFlags(list.GetDownload(1)), 4);
  // Indexes past either end, here 2 and -1, return a null element instead of failing.
  EXPECT_TRUE(list.GetDownload(2).isNull());
  EXPECT_TRUE(list.GetDownload(-1).isNull());

  // An empty <Ring/> counts 0 rows, and asking for index RingCount() is out of range.
  EXPECT_EQ(list.RingCount(), 0);
  EXPECT_TRUE(list.GetRing(list.RingCount()).isNull());

  // Clearing a category the file lacks changes nothing; its count then makes it.
  list.ClearApp();
  // ClearApp on a category the file lacks adds nothing. AppCount, in contrast, appends an "App"
  // element, so counting is not free of side effects.
  EXPECT_EQ(ChildNames(list.Document().documentElement()), (QStringList{"download", "Ring"}));
  EXPECT_EQ(list.AppCount(), 0);
  EXPECT_EQ(ChildNames(list.Document().documentElement()), (QStringList{"download", "Ring", "App"}));

  // A writer replaces the first element of its name whatever its case, and keeps the others.
  QDomElement item = list.GetDownload(0);
  // WritePath overwrites the existing "PATH" element and keeps its tag as written. WriteURL
  // overwrites the lowercase "url" attribute, which is why the attribute count stays 1.
  TAppDLList::WritePath(item, "/other/");
  TAppDLList::WriteURL(item, "Qzdl://CCCC");
  EXPECT_EQ(ChildNames(item), (QStringList{"PATH", "percent", "SIZE"}));
  EXPECT_EQ(TAppDLList::ReadPath(item), "/other/");
  EXPECT_EQ(TAppDLList::ReadURL(item), "Qzdl://CCCC");
  EXPECT_EQ(item.attributes().count(), 1);
}

// The list is written UTF-8 under a UTF-8 declaration whatever the loaded file declared, and every row and
// its Chinese text come back at every start.
TEST_F(DownloadListTest, AnyDeclarationIsWrittenAsUtf8AndNoRowIsLost) {
  // Prolog is the declaration the file carries, and FileBytes names the codec used to encode it.
  // The last two cases declare one encoding but are stored in UTF-8.
  const struct {
    const char* Name;
    QByteArray Prolog;
    const char* FileBytes;  // the encoding of the user's file
  } cases[] = {
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "UTF-8"},
      {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK"},
      {"GB2312", "<?xml version='1.0' encoding='GB2312'?>", "GB2312"},
      {"unknown name", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>", "UTF-8"},
      {"none", "", "UTF-8"},
      {"GBK over UTF-8", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "UTF-8"},  // what an earlier version wrote
  };
  const QString folder = QStringLiteral("/下载/用户/");
  const QString file = QStringLiteral("用户手册.apk");
  const QString version = QStringLiteral("1.0 正式版");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // fromLatin1 is enough for the prolog because each one is plain ASCII.
    const QString xml = QString::fromLatin1(c.Prolog) + "\n<List><Download><Item URL=\"Qzdl://A\"><Path>" + folder +
                        "</Path><File>" + file + "</File><Percent>45.5</Percent></Item></Download><App><Item URL=\""
                        "Qzdl://B\"><Version>" + version + "</Version><FileName>" + folder + file +
                        "</FileName></Item></App><Ring><Item URL=\"Qzdl://C\"><FileName>" + folder +
                        "铃声.mp3</FileName></Item></Ring></List>";
    QStringEncoder user(c.FileBytes);
    // The file's bytes come from the encoder named in FileBytes, whatever the prolog says, so a
    // declaration that does not match the bytes is tested as well.
    qztest::WriteFile(FileName(), QByteArray(user(xml)));
    // Starts 1 and 2 save after reading, and start 3 only reads, so starts 2 and 3 read files this
    // class wrote itself.
    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE(start);
      TAppDLList list;
      list.Load(FileName());
      ASSERT_EQ(list.DownloadCount(), 1);
      ASSERT_EQ(list.AppCount(), 1);
      ASSERT_EQ(list.RingCount(), 1);
      EXPECT_EQ(TAppDLList::ReadPath(list.GetDownload(0)), folder);
      EXPECT_EQ(TAppDLList::ReadFile(list.GetDownload(0)), file);
      EXPECT_FLOAT_EQ(TAppDLList::ReadPercent(list.GetDownload(0)), 45.5f);
      EXPECT_EQ(TAppDLList::ReadVersion(list.GetApp(0)), version);
      EXPECT_EQ(TAppDLList::ReadFileName(list.GetApp(0)), folder + file);
      EXPECT_EQ(TAppDLList::ReadFileName(list.GetRing(0)), folder + "铃声.mp3");
      if (start == 3) break;
      list.Save();
      const QByteArray bytes = QByteArray::fromStdString(qztest::ReadFile(FileName()));
      EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes.constData();
      // The whole UTF-8 path must appear in the bytes. On failure the hex dump shows what encoding
      // was actually written.
      EXPECT_TRUE(bytes.contains((folder + file).toUtf8())) << bytes.toHex().constData();
    }
    // No case is treated as broken, not even the unknown or mismatched declarations.
    EXPECT_FALSE(QFileInfo::exists(FileName() + ".corrupt"));
  }
}

TEST_F(DownloadListTest, AFileThatCannotBeReadIsKeptAsideAndTheListsStartEmpty) {
  const QByteArray broken = "<?xml version=\"1.0\"?><List><Download><Item URL=\"Qzdl://A\"></Download>";
  // The length 9 is needed because the literal starts with a NUL byte, which would otherwise end
  // the array at once. The three inputs are: an element never closed, binary bytes, and a
  // declaration with no root element.
  for (const QByteArray& content : {broken, QByteArray("\x00\x01garbage", 9), QByteArray("<?xml version=\"1.0\"?>")}) {
    qztest::WriteFile(FileName(), content);
    TAppDLList list;
    list.Load(FileName());
    EXPECT_EQ(list.DownloadCount(), 0);
    EXPECT_EQ(list.AppCount(), 0);
    EXPECT_EQ(qztest::ReadFile(FileName() + ".corrupt"), content.toStdString()) << "the bad file is kept whole";
    EXPECT_FALSE(QFileInfo::exists(FileName()));
    list.AddRing("Qzdl://R", "/dl/Ring/r.mp3", 1);
    // After recovery a save writes a fresh file at the original path, and a new load then reads
    // it.
    list.Save();
    TAppDLList again;
    again.Load(FileName());
    EXPECT_EQ(again.RingCount(), 1);
  }
}

// Out of reach is not broken: the file is neither renamed nor replaced.
TEST_F(DownloadListTest, AFileThatCannotBeOpenedStaysAsItIs) {
  // A directory sitting at the list's path makes Load start empty, but the directory is neither
  // renamed nor replaced, and Save throws.
  ASSERT_TRUE(QDir().mkpath(FileName()));  // a folder of that name cannot be opened, not even by root
  TAppDLList list;
  list.Load(FileName());
  EXPECT_EQ(list.DownloadCount(), 0);
  list.AddRing("Qzdl://R", "/dl/Ring/r.mp3", 1);
  EXPECT_THROW(list.Save(), EDownloadListError);
  EXPECT_TRUE(QFileInfo(FileName()).isDir());
  EXPECT_FALSE(QFileInfo::exists(FileName() + ".corrupt"));
}

TEST_F(DownloadListTest, AnEmptyFileIsAnEmptyList) {
  qztest::WriteFile(FileName(), "");
  TAppDLList list;
  list.Load(FileName());
  EXPECT_EQ(list.DownloadCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(FileName() + ".corrupt"));
}

// A link planted at the list is replaced by the saved list; the file it named stays as it was.
TEST_F(DownloadListTest, ASaveReplacesALinkAtTheList) {
  const QString victim = Folder.Path() + "victim.xml";
  TAppDLList other;
  other.Load(victim);
  // Saving "victim" once gives it known contents to compare against later.
  other.Save();
  const std::string kept = qztest::ReadFile(victim);
  // This puts a symbolic link at the list's path that points to the victim file.
  ASSERT_TRUE(QFile::link(victim, FileName()));
  TAppDLList list;
  list.Load(FileName());
  list.AddRing("Qzdl://R", "/dl/Ring/r.mp3", 1);
  // Save replaces the link itself: the victim keeps its bytes, and the list's path ends up as a
  // regular file.
  list.Save();
  EXPECT_EQ(qztest::ReadFile(victim), kept);
  EXPECT_FALSE(QFileInfo(FileName()).isSymLink());
  TAppDLList again;
  again.Load(FileName());
  EXPECT_EQ(again.RingCount(), 1);
}

TEST_F(DownloadListTest, ASaveThatCannotWriteRaises) {
  TAppDLList never;
  // A list that was never loaded has no path, so Save throws.
  EXPECT_THROW(never.Save(), EDownloadListError);

  TAppDLList list;
  list.Load(Folder.Path() + "missing-folder/DownloadList.xml");
  list.AddApp("Qzdl://A", "", 1, "/dl/a.apk", "1");
  // Save does not create the missing folder; it throws instead.
  EXPECT_THROW(list.Save(), EDownloadListError);
}

}  // namespace
