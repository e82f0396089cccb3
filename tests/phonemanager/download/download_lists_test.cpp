// The download window's four lists without the window: one row per link, the pages' questions, the set
// requests and the phone's answers (with the fake companion app), the list file read and written back, the
// names of downloaded files, the icon of a downloaded apk, and an app's whole road from the store to the
// phone on the loopback HTTP server and the fake adb server.

#include "AppDLConfig.h"
#include "DownloadTestSupport.h"
#include "FakeAdbServer.h"
#include "FakeCompanion.h"
#include "FakeHttpServer.h"
#include "PackSmith.h"
#include "ShellFolders.h"
#include "TestFiles.h"
#include "phonelink/uPhoneFrames.h"
#include "phonelink/uPhonePayloads.h"
#include "phonelink/uPhoneSocket.h"
#include "uConfig.h"
#include "uDownloadLists.h"
#include "uFileTypes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace phonemanager;
using dltest::Link;
using fakehttp::Rule;

constexpr int kWaitMs = 60000;
const std::string kSerial = "LISTS1";

// A face for every row, and the captions as the window would show them.
class TRecordingWindow : public IDownloadWindow {
 public:
  void RowAdded(TDownloadList, TDownloadLstbxItemBase* Row) override {
    Row->View = &Faces[Row];
    Row->Refresh();
  }
  void RowRemoved(TDownloadLstbxItemBase* Row) override {
    Row->View = nullptr;
    ++Removals;
  }
  void ShowCaptions(const std::array<QString, 4>& Value) override {
    Captions = Value;
    ++CaptionUpdates;
  }

  std::map<const TDownloadLstbxItemBase*, dltest::TRecordingView> Faces;
  std::array<QString, 4> Captions;
  int CaptionUpdates = 0;
  int Removals = 0;
};

// One frame the lists sent to the phone.
struct TSent {
  uint8_t Action;
  QDomElement Root;
};

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPackSmith();
    Config().SetDownloadPath(Folder.Path());
    ListFile = Folder.Path() + "DownloadList.xml";
    TDownloadActions actions;
    actions.SendToPhone = [this](uint8_t Action, const QList<QByteArray>& Xml) {
      if (Send) return Send(Action, Xml);
      Sent.push_back({Action, ParseItemXml(Xml.value(0).constData(), Xml.value(0).size()).documentElement()});
    };
    actions.ShowInFolder = [this](const QString& File) { Shell.push_back("show " + File); };
    Model = std::make_unique<TDownloadLists>(Window, actions);
  }
  void TearDown() override {
    Model.reset();
    PhoneSocket().Connected = false;
  }

  // A list file holding Xml's categories below the root.
  void WriteList(const QString& Categories) {
    qztest::WriteFile(ListFile, ("<?xml version=\"1.0\" encoding=\"utf-8\"?><List>" + Categories + "</List>").toUtf8());
  }
  // The folder of a list's kind (the download list: the download folder itself).
  static QString KindFolder(TDownloadList List) {
    switch (List) {
      case dlApp: return Config().AppDownloadPath();
      case dlRing: return Config().RingDownloadPath();
      case dlPic: return Config().PictureDownloadPath();
      default: return Config().DownloadPath();
    }
  }
  QString File(TDownloadList List, const QString& Name, const QByteArray& Bytes = "x") {
    qztest::WriteFile(KindFolder(List) + Name, Bytes);
    return KindFolder(List) + Name;
  }
  static QString Item(const QString& Url, const QString& Children) {
    return "<Item URL=\"" + Url + "\">" + Children + "</Item>";
  }
  TDownloadLstbxItemBase* Row(TDownloadList List, int Index) const { return Model->Rows(List).value(Index); }

  enum TButton { kStart, kPause, kDel };
  // Clicks a button of Row's face as a user can: only one the face shows. False when it is hidden.
  [[nodiscard]] bool Press(TDownloadLstbxItem* Row, TButton Button) {
    const TDownloadItemLook& look = Window.Faces[Row].Look;
    const bool shown = Button == kStart ? look.StartVisible : Button == kPause ? look.PauseVisible : look.DelVisible;
    if (!shown) return false;
    if (Button == kStart) Row->BtnStartClick();
    if (Button == kPause) Row->BtnPauseClick();
    if (Button == kDel) Row->BtnDelClick();
    return true;
  }

  dltest::TFolder Folder;
  QString ListFile;
  TRecordingWindow Window;
  std::vector<TSent> Sent;
  std::function<void(uint8_t, const QList<QByteArray>&)> Send;  // set: replaces the recording
  std::vector<QString> Shell;
  std::unique_ptr<TDownloadLists> Model;
};

// Whether Row's probe has answered: it waits for its name, or it went on (or failed).
bool ProbeEnded(const TDownloadLstbxItem* Row) {
  return Row->WaitingForName() || (Row->State != dsWaiting && Row->State != dsConnecting);
}

TEST(DownloadListTexts, CaptionsCountRowsInFullWidthParentheses) {
  const struct {
    TDownloadList List;
    int Count;
    const char* Caption;
  } cases[] = {{dlDownload, 0, "下载"}, {dlDownload, 1, "下载（1）"}, {dlApp, 12, "应用（12）"},
               {dlRing, 0, "铃声"},     {dlPic, 3, "壁纸（3）"}};
  for (const auto& c : cases) EXPECT_EQ(ListCaption(c.List, c.Count), c.Caption) << c.Caption;
}

TEST(DownloadListTexts, PopupEntriesFollowTheListAndTheRow) {
  const struct {
    TDownloadList List;
    bool OnRow;
    TPopupLook Look;
  } cases[] = {
      {dlApp, true, {true, true, false, false}},  {dlRing, true, {true, false, true, false}},
      {dlPic, true, {true, false, false, true}},  {dlPic, false, {false, false, false, true}},
      {dlDownload, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    const TPopupLook look = PopupLook(c.List, c.OnRow);
    EXPECT_EQ(look.Enabled, c.Look.Enabled) << c.List << c.OnRow;
    EXPECT_EQ(look.InstallVisible, c.Look.InstallVisible) << c.List;
    EXPECT_EQ(look.SetRingVisible, c.Look.SetRingVisible) << c.List;
    EXPECT_EQ(look.SetWallpaperVisible, c.Look.SetWallpaperVisible) << c.List;
  }
}

TEST(DownloadListTexts, PhonePlaceIsBelowTheStorageRootWithTheNameUnchanged) {
  EXPECT_EQ(PhoneFilePath(2, "/dl/Ring/夏天 1.mp3"), "6183Helper/Ringtone/夏天 1.mp3");
  EXPECT_EQ(PhoneFilePath(3, "/dl/Picture/图.jpg"), "6183Helper/Picture/图.jpg");
}

TEST(DownloadNames, ServerNamesAreCleanedAndNumbered) {
  const struct {
    QString Name, Clean;
  } cases[] = {
      {"a.apk", "a.apk"},         {"a/b.apk", "a_b.apk"},   {"x\x01y?.mp3", "x_y_.mp3"}, {"..", "download"},
      {"", "download"},           {"  spaced.jpg ", "spaced.jpg"}, {"铃声.mp3", "铃声.mp3"},
      {QString(300, 'a') + ".apk", QString(248 - 4, 'a') + ".apk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanDocName(c.Name), c.Clean) << c.Name.toStdString();
    EXPECT_TRUE(IsValidDocName(CleanDocName(c.Name))) << c.Name.toStdString();
  }
  EXPECT_EQ(NumberedDocName("a.apk", 1), "a.apk");
  EXPECT_EQ(NumberedDocName("a.apk", 2), "a (2).apk");
  EXPECT_EQ(NumberedDocName("noext", 3), "noext (3)");
  EXPECT_EQ(NumberedDocName(".hidden", 2), ".hidden (2)");
  const QString longName = CleanDocName(QString(300, 'b') + ".bin");
  EXPECT_TRUE(IsValidDocName(NumberedDocName(longName, 10)));
  EXPECT_TRUE(NumberedDocName(longName, 10).endsWith(" (10).bin"));
}

TEST(DownloadNames, FormatCharactersAndALeadingDotAreReplaced) {
  const struct {
    QString Name, Clean;
  } cases[] = {
      {"wall\u200Fgpj.sh", "wall_gpj.sh"},          {"\u202Egpj.exe", "_gpj.exe"},
      {"a\U000E0001b.apk", "a_b.apk"},               {"x\u00ADy\uFEFF.mp3", "x_y_.mp3"},
      {".bashrc", "_bashrc"},                        {"  .profile", "_profile"},
      {"...", "_.."},                                {QString(u'\xD800') + ".png", "_.png"},
      {"a.b.apk", "a.b.apk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanDocName(c.Name), c.Clean) << c.Name.toStdString();
    EXPECT_FALSE(c.Name != c.Clean && IsValidDocName(c.Name)) << c.Name.toStdString();
  }
}

// Names that are hard to clean: cuts that end in a blank or inside a surrogate pair, extensions too long to
// keep, every kind of character that goes, and lengths around the 248 bytes a name may have.
QStringList HardNames() {
  QStringList names = {"", " ", ".", "..", "._", " . ", "\u200F", ".\u200F", "a\u200F ", "\u200F.a", "a (2)", "a (2).apk"};
  const QString emoji = QString::fromUtf8("\U0001F600");
  const QString tag = QString::fromUtf8("\U000E0041");
  for (int bytes = 238; bytes <= 300; bytes += 2) {
    for (const QString& extension : {QString(), QString(".apk"), "." + QString(16, 'e'), "." + QString(17, 'e'),
                                     "." + QString(200, 'e'), "." + QString(230, 'e'), "." + QString(246, 'e')}) {
      names << QString(bytes, 'a') + extension << QString(bytes - 2, 'a') + " b" + extension
            << QString(bytes / 4, 'a') + QString(bytes / 4, ' ') + "b" + extension
            << QString(bytes / 4, QChar(u'应')) + " " + extension << emoji.repeated(bytes / 4) + extension
            << "." + QString(bytes, 'c') + extension << QString(bytes - 4, 'a') + " (2)" + extension
            << tag.repeated(bytes / 4) + extension << QString(bytes, 'a') + extension + " ";
    }
  }
  return names;
}

TEST(DownloadNames, CleaningIsIdempotentAndValidNamesAreExactlyTheCleanOnes) {
  for (const QString& name : HardNames()) {
    const QString clean = CleanDocName(name);
    ASSERT_TRUE(IsValidDocName(clean)) << name.toStdString() << " -> " << clean.toStdString();
    ASSERT_EQ(CleanDocName(clean), clean) << name.toStdString();
    ASSERT_EQ(IsValidDocName(name), clean == name) << name.toStdString();
  }
  // A cut that ends in a blank loses the blank: the second cleaning at load would otherwise move the row away
  // from its resume files.
  EXPECT_EQ(CleanDocName(QString(247, 'a') + " b"), QString(247, 'a'));
}

TEST(DownloadNames, NumberedNamesOfAnyLengthAreValidAndDistinct) {
  const int numbers[] = {2, 3, 9, 10, 11, 99, 100, 12345, std::numeric_limits<int>::max()};
  for (const QString& hard : HardNames()) {
    const QString name = CleanDocName(hard);
    QSet<QString> seen = {name};
    for (const int n : numbers) {
      const QString numbered = NumberedDocName(name, n);
      ASSERT_TRUE(IsValidDocName(numbered)) << name.toStdString() << " " << n << " -> " << numbered.toStdString();
      ASSERT_FALSE(seen.contains(numbered)) << name.toStdString() << " " << n << " -> " << numbered.toStdString();
      seen.insert(numbered);
    }
  }
  // Of the longest kind, with the number it would get already at its end.
  const QString full = QString(244, 'a') + " (2)";
  EXPECT_NE(NumberedDocName(full, 2), full);
  EXPECT_EQ(NumberedDocName(QString(244, 'a') + ".apk", 2), QString(240, 'a') + " (2).apk");
  // An extension that leaves no room for the number is taken as part of the name.
  const QString longExtension = "a." + QString(246, 'e');
  EXPECT_EQ(NumberedDocName(longExtension, 2), "a." + QString(242, 'e') + " (2)");
}

TEST(SetRequests, IdsRunUpToTheLargestAndWrapToOneNeverZero) {
  TDownloadedLstbxItemRing a, b;
  TSetRequests requests(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(requests.Add(&a), std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(requests.Add(&b), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(requests.Add(&a), 1);
  EXPECT_EQ(requests.Take(0), nullptr);
  requests.Drop(&a);
  EXPECT_EQ(requests.Count(), 1);
  EXPECT_EQ(requests.Take(1), nullptr);
  EXPECT_EQ(requests.Take(std::numeric_limits<int32_t>::max()), &b);
  EXPECT_EQ(requests.Count(), 0);
}

TEST_F(Lists, OneRowPerLinkWhateverItsLetterCaseAndTheProbeComesAfterTheCall) {
  fakehttp::FakeHttpServer http;
  http.serve("/f.bin", "0123456789");
  PhoneSocket().Connected = true;  // a general file is then not delivered and stays "下载完成"
  const QString link = Link("0|id1|文件|" + QString::fromStdString(http.url("/f.bin")));

  TDownloadLstbxItem* row = Model->NewDownload(link);
  ASSERT_NE(row, nullptr);
  // The page may ask at once; the row waits for its turn and nothing has been asked yet.
  EXPECT_EQ(Model->GetResState("ID1"), 1);
  EXPECT_TRUE(http.requests().empty());
  EXPECT_EQ(row->Status, "等待下载");
  EXPECT_EQ(row->State, dsWaiting);
  EXPECT_EQ(Window.Captions, (std::array<QString, 4>{"下载（1）", "应用", "铃声", "壁纸"}));
  EXPECT_EQ(Model->NewDownload(link.toLower()), nullptr);
  EXPECT_EQ(Model->NewDownload("Qzdl://@@@"), nullptr);
  EXPECT_EQ(Model->SetRing(link, 4), nullptr);
  EXPECT_EQ(row->RingFlags, 0) << "a link already downloading keeps its flags";
  EXPECT_EQ(Model->DownloadingCount(), 1);

  ASSERT_TRUE(qztest::WaitUntil([&] { return row->State == dsCompleted; }, kWaitMs))
      << row->Status.toStdString() << " " << int(row->State) << " " << row->GetFilePath().toStdString();
  EXPECT_EQ(Model->GetResState("id1"), 2);
  EXPECT_EQ(qztest::ReadFile(Folder.Path() + "f.bin"), "0123456789");
  EXPECT_EQ(Model->DownloadingCount(), 1) << "a general file is never delivered";
}

TEST_F(Lists, TwoLinksWhoseServersGiveOneNameGetTwoFiles) {
  fakehttp::FakeHttpServer http;
  http.serve("/a/same.bin", "first");
  http.serve("/b/same.bin", "second!");
  PhoneSocket().Connected = true;
  TDownloadLstbxItem* a = Model->NewDownload(Link("0|a|A|" + QString::fromStdString(http.url("/a/same.bin"))));
  TDownloadLstbxItem* b = Model->NewDownload(Link("0|b|B|" + QString::fromStdString(http.url("/b/same.bin"))));
  ASSERT_TRUE(qztest::WaitUntil([&] { return a->State == dsCompleted && b->State == dsCompleted; }, kWaitMs));
  // The row asked for first takes the plain name, whichever probe ends first.
  EXPECT_EQ(a->GetFilePath(), Folder.Path() + "same.bin");
  EXPECT_EQ(b->GetFilePath(), Folder.Path() + "same (2).bin");
  EXPECT_EQ(qztest::ReadFile(a->GetFilePath()), "first");
  EXPECT_EQ(qztest::ReadFile(b->GetFilePath()), "second!");

  // Started again, a row keeps its own numbered name (its resume data lies under it).
  TDownloadLstbxItem* numbered = b;
  const QString name = numbered->GetFilePath();
  numbered->SetProgress(50);
  QFile::remove(name);
  numbered->BtnStartClick();
  ASSERT_TRUE(qztest::WaitUntil([&] { return numbered->State == dsCompleted; }, kWaitMs));
  EXPECT_EQ(numbered->GetFilePath().toStdString(), name.toStdString());
}

// Rows of one name are named in the order they were asked, not in the order their probes answer: a row
// whose probe answers first waits (still "正在连接") only while a row asked before it, in the same folder,
// has no name yet and its probe runs; a row of another folder does not wait, and an earlier probe that fails
// claims nothing.
TEST_F(Lists, TheRowAskedFirstGetsThePlainNameWhicheverProbeAnswersFirst) {
  fakehttp::FakeHttpServer http;
  const auto ask = [&](const char* Id, uint8_t Kind, const std::string& Path) {
    return Model->NewDownload(Link(QStringLiteral("%1|%2|R|").arg(Kind).arg(Id) + QString::fromStdString(http.url(Path))));
  };
  const auto hold = [&](const std::string& Path, const std::string& Gate, int Status = 0) {
    Rule rule{Path, "HEAD"};
    rule.times = 1;
    rule.status = Status;
    rule.gate = Gate;
    http.addRule(rule);
  };
  http.serve("/a/same.apk", "first");
  http.serve("/b/same.apk", "second!");
  http.serve("/c/same.apk", "an app");
  hold("/a/same.apk", "a");
  // Without the phone link every finished row ends "设备未连接", a general file included.
  PhoneSocket().Connected = false;
  const auto finished = [](const TDownloadLstbxItem* Row) { return Row->State == dsInstallFailed; };

  TDownloadLstbxItem* a = ask("a", 0, "/a/same.apk");
  TDownloadLstbxItem* b = ask("b", 0, "/b/same.apk");
  TDownloadLstbxItem* app = ask("c", 1, "/c/same.apk");  // another folder
  ASSERT_TRUE(qztest::WaitUntil([&] { return finished(app); }, kWaitMs)) << app->Status.toStdString();
  EXPECT_EQ(app->GetFilePath(), Config().AppDownloadPath() + "same.apk");
  // b's probe has answered: it waits for its name, or (wrongly) went on.
  ASSERT_TRUE(qztest::WaitUntil([&] { return ProbeEnded(b); }, kWaitMs));
  EXPECT_TRUE(a->Probing());
  EXPECT_TRUE(b->WaitingForName());
  EXPECT_EQ(b->Status, "正在连接");
  EXPECT_TRUE(b->Download->SaveDocName.isEmpty());
  EXPECT_TRUE(http.requests("GET", "/b/same.apk").empty());

  http.openGate("a");
  ASSERT_TRUE(qztest::WaitUntil([&] { return finished(a) && finished(b); }, kWaitMs))
      << a->Status.toStdString() << " / " << b->Status.toStdString();
  EXPECT_EQ(a->GetFilePath(), Folder.Path() + "same.apk");
  EXPECT_EQ(b->GetFilePath(), Folder.Path() + "same (2).apk");
  EXPECT_EQ(qztest::ReadFile(a->GetFilePath()), "first");
  EXPECT_EQ(qztest::ReadFile(b->GetFilePath()), "second!");

  // An earlier probe that fails lets the later row go, and leaves the plain name to it.
  http.serve("/e/other.bin", "e");
  hold("/d/other.bin", "d", 404);
  TDownloadLstbxItem* d = ask("d", 0, "/d/other.bin");
  TDownloadLstbxItem* e = ask("e", 0, "/e/other.bin");
  ASSERT_TRUE(qztest::WaitUntil([&] { return ProbeEnded(e); }, kWaitMs));
  EXPECT_TRUE(e->WaitingForName());
  http.openGate("d");
  ASSERT_TRUE(qztest::WaitUntil([&] { return finished(e); }, kWaitMs)) << e->Status.toStdString();
  EXPECT_EQ(d->Status, "下载失败 404");
  EXPECT_EQ(e->GetFilePath(), Folder.Path() + "other.bin");
}

// The names hold across a save and a load, and when the rows download again with their probes answering in
// the other order: each keeps its own name and the later one does not wait for the earlier.
TEST_F(Lists, NamesChosenInTheOrderAskedHoldAfterARestart) {
  fakehttp::FakeHttpServer http;
  http.serve("/a/same.apk", "first");
  http.serve("/b/same.apk", "second!");
  Rule hold{"/a/same.apk", "HEAD"};
  hold.times = 1;
  hold.gate = "a";
  http.addRule(hold);
  PhoneSocket().Connected = true;  // general files stay "下载完成"
  Model->LoadList(ListFile);
  const QString linkA = Link("0|a|A|" + QString::fromStdString(http.url("/a/same.apk")));
  const QString linkB = Link("0|b|B|" + QString::fromStdString(http.url("/b/same.apk")));
  TDownloadLstbxItem* a = Model->NewDownload(linkA);
  TDownloadLstbxItem* b = Model->NewDownload(linkB);
  ASSERT_TRUE(qztest::WaitUntil([&] { return ProbeEnded(b); }, kWaitMs));
  EXPECT_TRUE(b->WaitingForName());
  http.openGate("a");
  ASSERT_TRUE(qztest::WaitUntil([&] { return a->State == dsCompleted && b->State == dsCompleted; }, kWaitMs));
  Model->SaveList();
  Model.reset();

  TRecordingWindow window;
  TDownloadLists reloaded(window, {});
  reloaded.LoadList(ListFile);
  ASSERT_EQ(reloaded.Rows(dlDownload).size(), 2);
  auto* a2 = static_cast<TDownloadLstbxItem*>(reloaded.Rows(dlDownload)[0]);
  auto* b2 = static_cast<TDownloadLstbxItem*>(reloaded.Rows(dlDownload)[1]);
  EXPECT_EQ(a2->QzUrl, linkA);
  EXPECT_EQ(a2->GetFilePath(), Folder.Path() + "same.apk");
  EXPECT_EQ(b2->GetFilePath(), Folder.Path() + "same (2).apk");

  // Both download again (their files are gone); a's probe is held once more.
  Rule again = hold;
  again.gate = "again";
  http.addRule(again);
  ASSERT_TRUE(QFile::remove(a2->GetFilePath()));
  ASSERT_TRUE(QFile::remove(b2->GetFilePath()));
  a2->BtnStartClick();
  b2->BtnStartClick();
  ASSERT_TRUE(qztest::WaitUntil([&] { return b2->State == dsCompleted; }, kWaitMs)) << b2->Status.toStdString();
  EXPECT_TRUE(a2->Probing());
  http.openGate("again");
  ASSERT_TRUE(qztest::WaitUntil([&] { return a2->State == dsCompleted; }, kWaitMs)) << a2->Status.toStdString();
  EXPECT_EQ(a2->GetFilePath(), Folder.Path() + "same.apk");
  EXPECT_EQ(b2->GetFilePath(), Folder.Path() + "same (2).apk");
  EXPECT_EQ(qztest::ReadFile(a2->GetFilePath()), "first");
  EXPECT_EQ(qztest::ReadFile(b2->GetFilePath()), "second!");
}

TEST_F(Lists, LoadListRestoresRowsUnstartedAndSaveListWritesThemBack) {
  fakehttp::FakeHttpServer http;
  const QString url = QString::fromStdString(http.url("/x"));
  const QString apk = File(dlApp, "a.apk"), ring = File(dlRing, "r.mp3"), pic = File(dlPic, "p.jpg");
  WriteList("<Download>" +
            Item(Link("1|a|应用A|" + url), "<Path>" + KindFolder(dlApp) + "</Path><File>a.apk</File><Percent>100</Percent><Size>5</Size>") +
            Item(Link("2|r|铃声R|" + url), "<Path>" + KindFolder(dlRing) + "</Path><File>r2.mp3</File><Percent>45.5</Percent>"
                                          "<Size>9</Size><RingFlags>5</RingFlags>") +
            Item("Qzdl://not-a-link", "<Percent>1</Percent>") +
            "</Download><App>" +
            Item(Link("1|c|应用C|" + url), "<Icon>com.c.png</Icon><Version>2.0</Version><FileName>" + apk + "</FileName><Size>1</Size>") +
            Item(Link("1|gone|Gone|" + url), "<FileName>" + KindFolder(dlApp) + "gone.apk</FileName>") +
            Item(Link("2|wrongkind|W|" + url), "<FileName>" + apk + "</FileName>") +
            Item(Link("1|evil|E|" + url), "<Icon>../../evil.png</Icon><FileName>" + apk + "</FileName>") +
            "</App><Ring>" + Item(Link("2|rr|R|" + url), "<FileName>" + ring + "</FileName><Size>2048</Size>") +
            "</Ring><Picture>" + Item(Link("3|pp|P|" + url), "<FileName>" + pic + "</FileName><Size>1</Size>") +
            "</Picture>");

  Model->LoadList(ListFile);
  ASSERT_EQ(Model->Rows(dlDownload).size(), 2);
  auto* done = static_cast<TDownloadLstbxItem*>(Row(dlDownload, 0));
  auto* paused = static_cast<TDownloadLstbxItem*>(Row(dlDownload, 1));
  EXPECT_EQ(done->Status, "下载完成");
  EXPECT_EQ(done->State, dsCompleted);
  EXPECT_EQ(paused->Status, "已暂停");
  EXPECT_EQ(paused->State, dsPaused);
  EXPECT_FLOAT_EQ(paused->Percent, 45.5f);
  EXPECT_EQ(paused->RingFlags, 5);
  EXPECT_EQ(paused->GetFilePath(), KindFolder(dlRing) + "r2.mp3");
  EXPECT_EQ(Window.Faces[paused].Texts["PercentText"], QLocale().toString(45.5, 'f', 1) + "%");
  ASSERT_EQ(Model->Rows(dlApp).size(), 2) << "the missing file and the ring-tone link are dropped";
  EXPECT_EQ(Row(dlApp, 0)->Status, "2.0");
  EXPECT_EQ(static_cast<TDownloadedLstbxItemApp*>(Row(dlApp, 1))->IconFile, "") << "an icon name is a plain name";
  ASSERT_EQ(Model->Rows(dlRing).size(), 1);
  EXPECT_EQ(Row(dlRing, 0)->Status, "2 KB");
  ASSERT_EQ(Model->Rows(dlPic).size(), 1);
  EXPECT_EQ(Window.Captions, (std::array<QString, 4>{"下载（2）", "应用（2）", "铃声（1）", "壁纸（1）"}));
  EXPECT_EQ(Model->GetAllAppId(), "a,c,evil");
  QCoreApplication::processEvents();
  EXPECT_TRUE(http.requests().empty()) << "restored rows are not started";

  Model->SaveList();
  TAppDLList reread;
  reread.Load(ListFile);
  ASSERT_EQ(reread.DownloadCount(), 2);
  EXPECT_EQ(TAppDLList::ReadRingFlags(reread.GetDownload(1)), 5);
  EXPECT_EQ(TAppDLList::ReadFile(reread.GetDownload(1)), "r2.mp3");
  EXPECT_EQ(TAppDLList::ReadPercent(reread.GetDownload(1)), 45.5f);
  ASSERT_EQ(reread.AppCount(), 2);
  EXPECT_EQ(TAppDLList::ReadIcon(reread.GetApp(0)), "com.c.png");
  EXPECT_EQ(TAppDLList::ReadVersion(reread.GetApp(0)), "2.0");
  EXPECT_FALSE(QString(reread.Document().toString()).contains("gone")) << "the deleted app is gone from the file";
  EXPECT_EQ(reread.RingCount(), 1);
  EXPECT_EQ(TAppDLList::ReadFileName(reread.GetPicture(0)), pic);
}

// A row stays where it lies while that is a private folder of this user: the folder of its kind now, or
// one of a download folder used before. One in a folder that others can change, or that reaches one through
// a link, is dropped; so is one outside a folder named after its kind, or with a name that is not plain.
TEST_F(Lists, LoadListKeepsRowsInPrivateFoldersOfTheirKindsAndDropsTheRest) {
  dltest::TFolder former, open, elsewhere;
  // Anybody may write "open": nothing below it is private.
  ASSERT_EQ(::chmod(QFile::encodeName(open.Path()).constData(), 0777), 0);
  const QString formerReal = QFileInfo(former.Path()).canonicalFilePath() + "/";
  const QString app = KindFolder(dlApp), download = KindFolder(dlDownload);
  const auto row = [](const char* Fields, const QString& Children) { return Item(Link(Fields), Children); };
  const auto at = [](const QString& Path, const QString& File) { return "<Path>" + Path + "</Path><File>" + File + "</File>"; };
  const auto fileName = [](const QString& Path) { return "<FileName>" + Path + "</FileName>"; };

  // Each list in each place: the folder of its kind now, a former download folder, a folder others can
  // write, and a link from the folder of its kind now into that one.
  enum TPlace { Current, Former, Open, LinkOut };
  const char* const placeNames[] = {"current", "former", "open", "link-out"};
  const struct {
    const char* Label;
    TDownloadList List;
    uint8_t Kind;
    const char* Sub;  // the folder of the kind below a download folder
  } lists[] = {{"dl0", dlDownload, 0, ""}, {"dl1", dlDownload, 1, "App/"}, {"app", dlApp, 1, "App/"},
               {"ring", dlRing, 2, "Ring/"}, {"pic", dlPic, 3, "Picture/"}};
  std::array<QString, 4> categories;
  std::array<QStringList, 4> expectedIds;
  std::map<QString, QString> expectedPaths;  // by id
  for (const auto& l : lists) {
    const QString sub = QString::fromLatin1(l.Sub);
    const QString current = download + sub;
    for (const TPlace place : {Current, Former, Open, LinkOut}) {
      const bool keep = place == Current || place == Former;
      const QString id = QStringLiteral("%1-%2-%3").arg(keep ? "keep" : "drop", l.Label, placeNames[place]);
      const QString name = id + ".bin";
      QString folder = place == Current ? current : place == Former ? former.Path() + sub : open.Path() + sub;
      ASSERT_TRUE(QDir().mkpath(folder));
      if (l.List != dlDownload) qztest::WriteFile(folder + name, "x");
      if (place == LinkOut) {
        // A download row's folder is the link; a downloaded row's file is.
        const QString link = l.List == dlDownload ? current + id : current + name;
        ASSERT_TRUE(QFile::link(l.List == dlDownload ? folder : folder + name, link));
        folder = l.List == dlDownload ? link + "/" : current;
      }
      const QByteArray fields = QStringLiteral("%1|%2|N|http://h/%2").arg(l.Kind).arg(id).toUtf8();
      categories[l.List] += row(fields.constData(), l.List == dlDownload ? at(folder, name) + "<Percent>10</Percent>"
                                                                          : fileName(folder + name));
      if (keep) {
        expectedIds[l.List] << id;
        expectedPaths[id] = (place == Current ? current : formerReal + sub) + name;
      }
    }
  }
  // Others: a row never named, one whose folder went with its data, one reaching the folder of its kind
  // through a link (all in the folder of their kind now), and the wrong shapes.
  ASSERT_TRUE(QFile::link(QFileInfo(download).absoluteFilePath(), elsewhere.Path() + "dl-link"));
  const QString apk = File(dlApp, "a.apk"), pic = File(dlPic, "p.png"), ring = File(dlRing, "r.mp3");
  qztest::WriteFile(elsewhere.Path() + "x.apk", "x");
  qztest::WriteFile(app + "sub/s.apk", "x");
  ASSERT_TRUE(QFile::link(apk, app + "alias.apk"));
  categories[dlDownload] +=
      row("0|keep-unnamed|U|http://h/u", "<Percent>5</Percent>") +
      row("0|keep-named-without-folder|N|http://h/n", "<File>n.bin</File>") +
      row("0|keep-folder-gone|G|http://h/g", at(former.Path() + "gone/", "g.bin")) +
      row("0|keep-linked-folder|L|http://h/l", at(elsewhere.Path() + "dl-link/", "l.bin")) +
      row("1|drop-folder-of-another-kind|K|http://h/k", at(download, "k.apk")) +
      row("1|drop-private-folder-of-no-kind|P|http://h/p", at(elsewhere.Path(), "p.apk")) +
      row("0|drop-relative-folder|R|http://h/r", at("dl/", "r.bin")) +
      row("0|drop-climbing-name|C|http://h/c", at(download, "../c.bin")) +
      row("0|drop-hidden-name|H|http://h/h", at(download, ".bashrc")) +
      row("9|drop-kind-without-folder|W|http://h/w", at(download, "w.bin"));
  categories[dlApp] += row("1|keep-a|A|http://h/a", fileName(apk)) +
                       row("1|keep-alias|A|http://h/a", fileName(app + "alias.apk")) +
                       row("1|drop-private-folder-of-no-kind|X|http://h/x", fileName(elsewhere.Path() + "x.apk")) +
                       row("1|drop-subfolder|S|http://h/s", fileName(app + "sub/s.apk")) +
                       row("1|drop-relative|R|http://h/r", fileName("App/a.apk"));
  categories[dlRing] += row("2|keep-r|R|http://h/r", fileName(ring)) +
                        row("2|drop-ring-in-picture-folder|P|http://h/p", fileName(pic));
  categories[dlPic] += row("3|keep-p|P|http://h/p", fileName(pic)) +
                       row("3|drop-climbing-path|C|http://h/c", fileName(KindFolder(dlPic) + "../App/a.apk"));
  expectedIds[dlDownload] << "keep-unnamed" << "keep-named-without-folder" << "keep-folder-gone" << "keep-linked-folder";
  expectedPaths["keep-named-without-folder"] = download + "n.bin";
  expectedPaths["keep-folder-gone"] = download + "g.bin";
  expectedPaths["keep-linked-folder"] = download + "l.bin";
  expectedIds[dlApp] << "keep-a" << "keep-alias";
  expectedPaths["keep-alias"] = apk;
  expectedIds[dlRing] << "keep-r";
  expectedIds[dlPic] << "keep-p";
  WriteList("<Download>" + categories[dlDownload] + "</Download><App>" + categories[dlApp] + "</App><Ring>" +
            categories[dlRing] + "</Ring><Picture>" + categories[dlPic] + "</Picture>");

  Model->LoadList(ListFile);
  for (const TDownloadList list : {dlDownload, dlApp, dlRing, dlPic}) {
    QStringList ids;
    for (const TDownloadLstbxItemBase* loaded : Model->Rows(list)) {
      ids << loaded->ResId;
      if (expectedPaths.count(loaded->ResId)) {
        EXPECT_EQ(loaded->GetFilePath(), expectedPaths[loaded->ResId]) << loaded->ResId.toStdString();
      }
    }
    EXPECT_EQ(ids, expectedIds[list]) << "list " << list;
  }
  // The pages know what lies in a former folder.
  EXPECT_EQ(Model->GetResState("keep-dl1-former"), 1);
  EXPECT_EQ(Model->GetResState("keep-app-former"), 2);
  EXPECT_EQ(Model->GetAllAppId(), "keep-dl1-current,keep-dl1-former,keep-app-current,keep-app-former,keep-a,keep-alias");
  Model->SaveList();
  TAppDLList reread;
  reread.Load(ListFile);
  EXPECT_EQ(reread.DownloadCount(), expectedIds[dlDownload].size());
  EXPECT_EQ(reread.AppCount(), expectedIds[dlApp].size());
  EXPECT_EQ(TAppDLList::ReadPath(reread.GetDownload(1)), formerReal) << "a row keeps its folder across runs";
  // Deleting a row there deletes its file there.
  ASSERT_EQ(Row(dlApp, 1)->ResId, "keep-app-former");
  Model->MenuDelete(Row(dlApp, 1));
  EXPECT_FALSE(QFileInfo::exists(expectedPaths["keep-app-former"]));
  EXPECT_TRUE(QFileInfo::exists(expectedPaths["keep-app-current"]));
}

// After the download folder changed, a paused row resumes in its own folder from the data it has there,
// and deleting one removes its files there; nothing lands in the new folder.
TEST_F(Lists, APausedRowResumesInItsOwnFolderAfterTheDownloadFolderChanged) {
  fakehttp::FakeHttpServer http;
  const std::string content = qztest::RandomBytes(600000, 29);
  http.serve("/a.bin", content);
  http.serve("/b.bin", content);
  http.setRateLimit(60000);
  PhoneSocket().Connected = true;  // a general file stays "下载完成"
  const QString before = KindFolder(dlDownload);
  WriteList("");
  Model->LoadList(ListFile);
  TDownloadLstbxItem* a = Model->NewDownload(Link("0|a|A|" + QString::fromStdString(http.url("/a.bin"))));
  TDownloadLstbxItem* b = Model->NewDownload(Link("0|b|B|" + QString::fromStdString(http.url("/b.bin"))));
  ASSERT_TRUE(qztest::WaitUntil([&] { return a->Percent > 5 && b->Percent > 5; }, kWaitMs));
  Model->Shutdown();  // pauses both and saves the list
  Model.reset();

  dltest::TFolder now;
  Config().SetDownloadPath(now.Path());
  Model = std::make_unique<TDownloadLists>(Window, TDownloadActions{});
  Model->LoadList(ListFile);
  ASSERT_EQ(Model->Rows(dlDownload).size(), 2);
  a = static_cast<TDownloadLstbxItem*>(Row(dlDownload, 0));
  b = static_cast<TDownloadLstbxItem*>(Row(dlDownload, 1));
  EXPECT_EQ(a->GetFilePath(), before + "a.bin");
  ASSERT_TRUE(QFileInfo::exists(b->Download->DataFile()));
  ASSERT_TRUE(QFileInfo::exists(b->Download->StateFile()));

  http.setRateLimit(0);
  const uint64_t sent = http.bytesSent();
  a->BtnStartClick();
  ASSERT_TRUE(qztest::WaitUntil([&] { return a->State == dsCompleted; }, kWaitMs)) << a->Status.toStdString();
  EXPECT_TRUE(qztest::ReadFile(before + "a.bin") == content);
  EXPECT_LT(http.bytesSent() - sent, content.size()) << "resumed from its data, not fetched anew";
  b->BtnDelClick();
  EXPECT_FALSE(QFileInfo::exists(before + "b.bin.~vqdl"));
  EXPECT_FALSE(QFileInfo::exists(before + "b.bin.~vqdl2"));
  ASSERT_TRUE(qztest::WaitUntil([&] { return Model->Rows(dlDownload).size() == 1; }, kWaitMs));
  for (const QString& entry : now.Entries()) {
    const QString path = now.Path() + entry;
    EXPECT_TRUE(QFileInfo(path).isDir() && QDir(path).isEmpty()) << entry.toStdString();
  }
}

// Names are claimed per folder: rows of different folders may share a name, rows of one folder never do,
// a downloaded file included.
TEST_F(Lists, RowsOfSeveralFoldersTakeNamesFolderByFolder) {
  dltest::TFolder former;
  ASSERT_TRUE(QDir().mkpath(former.Path() + "Ring"));
  const QString formerReal = QFileInfo(former.Path()).canonicalFilePath() + "/";
  qztest::WriteFile(former.Path() + "Ring/r.mp3", "ring");
  const QString download = KindFolder(dlDownload);
  const auto paused = [](const char* Fields, const QString& Path, const char* File) {
    return Item(Link(Fields), "<Path>" + Path + "</Path><File>" + File + "</File><Percent>10</Percent>");
  };
  WriteList("<Download>" + paused("0|here|H|http://h/s", download, "same.bin") +
            paused("0|there|T|http://h/s", former.Path(), "same.bin") +
            paused("0|there-too|T|http://h/s", former.Path(), "same.bin") +
            paused("2|ring-again|R|http://h/r", former.Path() + "Ring/", "r.mp3") + "</Download><Ring>" +
            Item(Link("2|ring|R|http://h/r"), "<FileName>" + former.Path() + "Ring/r.mp3</FileName>") + "</Ring>");
  Model->LoadList(ListFile);
  QStringList paths;
  for (const TDownloadLstbxItemBase* row : Model->Rows(dlDownload)) paths << row->GetFilePath();
  EXPECT_EQ(paths, (QStringList{download + "same.bin", formerReal + "same.bin", formerReal + "same (2).bin",
                                formerReal + "Ring/r (2).mp3"}));
  ASSERT_EQ(Model->Rows(dlRing).size(), 1);
  EXPECT_EQ(Row(dlRing, 0)->GetFilePath(), formerReal + "Ring/r.mp3");
}

TEST_F(Lists, ManyRowsOfOneNameLoadWithDistinctNamesAroundTheFilesTheyFind) {
  const QString download = KindFolder(dlDownload);
  File(dlDownload, "same (2).bin");  // belongs to no row
  constexpr int kRows = 3000;
  QString rows;
  for (int i = 0; i < kRows; ++i) {
    // Row 9 already holds a numbered name of its own, with its resume data under it.
    const QString file = i == 9 ? "same (5).bin" : "same.bin";
    rows += Item(Link(QString("0|r%1|R|http://h/r%1").arg(i)),
                 "<Path>" + download + "</Path><File>" + file + "</File><Percent>10</Percent>");
  }
  WriteList("<Download>" + rows + "</Download>");
  Model->LoadList(ListFile);
  ASSERT_EQ(Model->Rows(dlDownload).size(), kRows);
  QSet<QString> names;
  for (const TDownloadLstbxItemBase* row : Model->Rows(dlDownload)) {
    const QString name = static_cast<const TDownloadLstbxItem*>(row)->Download->SaveDocName;
    ASSERT_TRUE(IsValidDocName(name)) << name.toStdString();
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kRows);
  EXPECT_FALSE(names.contains("same (2).bin"));
  const auto nameOf = [this](int Index) { return static_cast<TDownloadLstbxItem*>(Row(dlDownload, Index))->Download->SaveDocName; };
  EXPECT_EQ(nameOf(0), "same.bin");
  EXPECT_EQ(nameOf(1), "same (3).bin");
  EXPECT_EQ(nameOf(9), "same (5).bin");
  EXPECT_EQ(nameOf(3), "same (6).bin");
}

TEST_F(Lists, ANewDownloadSkipsNamesWhoseFilesBelongToNoRow) {
  fakehttp::FakeHttpServer http;
  http.serve("/same.bin", "new");
  http.serve("/keep.bin", "fresh");
  PhoneSocket().Connected = true;
  // What lies in the folder already: a file, a data file and a state file of downloads no row knows.
  const QString download = KindFolder(dlDownload);
  File(dlDownload, "same.bin", "old");
  File(dlDownload, "same (2).bin.~vqdl", "data");
  File(dlDownload, "same (3).bin.~vqdl2", "state");
  // A link that leads nowhere yet: writing the data file through it would make a file outside.
  dltest::TFolder elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.Path() + "planted", download + "same (4).bin.~vqdl"));
  // A paused row whose target is there already: it is not written over either.
  File(dlDownload, "keep.bin", "finished");
  WriteList("<Download>" +
            Item(Link("0|k|K|" + QString::fromStdString(http.url("/keep.bin"))),
                 "<Path>" + download + "</Path><File>keep.bin</File><Percent>50</Percent>") + "</Download>");
  Model->LoadList(ListFile);
  auto* paused = static_cast<TDownloadLstbxItem*>(Row(dlDownload, 0));
  ASSERT_NE(paused, nullptr);

  TDownloadLstbxItem* row = Model->NewDownload(Link("0|s|S|" + QString::fromStdString(http.url("/same.bin"))));
  paused->BtnStartClick();
  ASSERT_TRUE(qztest::WaitUntil([&] { return row->State == dsCompleted && paused->State == dsCompleted; }, kWaitMs))
      << row->Status.toStdString() << " " << paused->Status.toStdString();
  EXPECT_EQ(row->GetFilePath(), download + "same (5).bin");
  EXPECT_TRUE(elsewhere.Entries().isEmpty());
  EXPECT_EQ(qztest::ReadFile(row->GetFilePath()), "new");
  EXPECT_EQ(paused->GetFilePath(), download + "keep (2).bin");
  EXPECT_EQ(qztest::ReadFile(paused->GetFilePath()), "fresh");
  const struct {
    const char* Name;
    const char* Bytes;
  } untouched[] = {{"same.bin", "old"}, {"same (2).bin.~vqdl", "data"}, {"same (3).bin.~vqdl2", "state"}, {"keep.bin", "finished"}};
  for (const auto& file : untouched) EXPECT_EQ(qztest::ReadFile(download + file.Name), file.Bytes) << file.Name;
}

// Small files of a few types, as their first bytes tell.
QByteArray GifBytes() { return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00;", 19); }
QByteArray WavBytes() {
  return QByteArray("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00"
                    "data\x00\x00\x00\x00", 44);
}
QByteArray Id3Bytes() { return QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + QByteArray(64, '\0'); }
QByteArray Mp3FrameBytes() { return QByteArray("\xff\xfb\x90\x00", 4) + QByteArray(64, '\0'); }

TEST_F(Lists, APictureOrRingToneOpensOnlyWhenItsNameTellsWhatItsBytesAre) {
  const QByteArray png = QByteArray::fromStdString(qztest::TinyPng());
  const struct {
    TDownloadList List;
    const char* Name;
    QByteArray Bytes;
    bool Opens;           // a double-click opens or plays it
    const char* After;    // its name once downloaded
    QStringList Present;  // files already in the folder
  } cases[] = {
      {dlPic, "a.png", png, true, "a.png"},
      {dlPic, "wall.desktop", GifBytes(), false, "wall.gif"},
      {dlPic, "wall.jar", GifBytes(), false, "wall.gif"},
      {dlPic, "wall.html", GifBytes(), false, "wall.gif"},
      {dlPic, "wall", GifBytes(), false, "wall.gif"},
      {dlPic, "wall.jar", GifBytes(), false, "wall (3).gif", {"wall.gif", "wall (2).gif.~vqdl"}},
      {dlPic, "photo.jpg", png, false, "photo.png"},
      {dlPic, "a.png", "just text\n", false, "a.png"},
      {dlRing, "ring.mp3", Id3Bytes(), true, "ring.mp3"},
      {dlRing, "ring.mp3", Mp3FrameBytes(), true, "ring.mp3"},
      {dlRing, "ring.mp3", WavBytes(), false, "ring.wav"},
      {dlRing, "ring.wav", GifBytes(), false, "ring.wav"},  // no sound at all: kept, never played
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " -> " + c.After);
    dltest::TFolder downloads;
    Config().SetDownloadPath(downloads.Path());
    const QString folder = KindFolder(c.List);
    qztest::WriteFile(folder + c.Name, c.Bytes);
    for (const QString& present : c.Present) qztest::WriteFile(folder + present, "present");
    const char* category = c.List == dlPic ? "Picture" : "Ring";
    const QString fields = QString("%1|id|N|http://h/f").arg(int(c.List));

    QStringList opened;
    TDownloadActions actions;
    actions.OpenFile = [&](const QString& File) { opened << File; };
    actions.PlayFile = [&](const QString& File) { opened << File; };
    WriteList(QString("<%1>").arg(category) + Item(Link(fields), "<FileName>" + folder + c.Name + "</FileName>") +
              QString("</%1>").arg(category));
    TDownloadLists downloaded(Window, actions);
    downloaded.LoadList(ListFile);
    ASSERT_EQ(downloaded.Rows(c.List).size(), 1);
    downloaded.DoubleClick(downloaded.Rows(c.List)[0]);
    EXPECT_EQ(opened, c.Opens ? QStringList{folder + c.Name} : QStringList{});

    WriteList("<Download>" + Item(Link(fields), "<Path>" + folder + "</Path><File>" + c.Name + "</File><Percent>100</Percent>") +
              "</Download>");
    TDownloadLists downloading(Window, actions);
    downloading.LoadList(ListFile);
    ASSERT_EQ(downloading.Rows(dlDownload).size(), 1);
    auto* row = static_cast<TDownloadLstbxItem*>(downloading.Rows(dlDownload)[0]);
    downloading.DownloadDone(row, true);
    EXPECT_EQ(row->GetFilePath(), folder + c.After);
    EXPECT_EQ(QByteArray::fromStdString(qztest::ReadFile(folder + c.After)), c.Bytes);
    EXPECT_EQ(QFileInfo::exists(folder + c.Name), c.Name == QString(c.After));
    for (const QString& present : c.Present) EXPECT_EQ(qztest::ReadFile(folder + present), "present");
    // Once named after its bytes, what is a picture or a sound opens.
    const bool media = c.Opens || c.Name != QString(c.After);
    EXPECT_EQ(OpensAs(folder + c.After, c.List == dlPic ? TMediaKind::Image : TMediaKind::Audio), media);
  }
}

TEST_F(Lists, PageQuestionsLookOnlyWhereTheyShould) {
  const QString url = "http://127.0.0.1:1/x";
  const QString apk = File(dlApp, "c.apk"), ring = File(dlRing, "r.mp3");
  WriteList("<Download>" + Item(Link("1|a|A|" + url), "<Percent>10</Percent>") +
            Item(Link("3|p|P|" + url), "<Percent>10</Percent>") + Item(Link("1|b|B|" + url), "<Percent>100</Percent>") +
            "</Download><App>" + Item(Link("1|c|C|" + url), "<FileName>" + apk + "</FileName>") + "</App><Ring>" +
            Item(Link("2|moved|M|" + url), "<FileName>" + ring + "</FileName>") + "</Ring>");
  Model->LoadList(ListFile);
  const struct {
    const char* Id;
    int State;
  } cases[] = {{"a", 1}, {"A", 1}, {"p", 1}, {"b", 2}, {"c", 2}, {"moved", 0}, {"nothing", 0}};
  for (const auto& c : cases) EXPECT_EQ(Model->GetResState(c.Id), c.State) << c.Id;
  EXPECT_EQ(Model->GetAllAppId(), "a,b,c");

  TDownloadLists empty(Window, {});
  EXPECT_EQ(empty.GetAllAppId(), "");
}

TEST_F(Lists, RingFlagsOfARowBecomeTheRequestsFlags) {
  const QString ring = File(dlRing, "夏天.mp3"), pic = File(dlPic, "图 1.jpg");
  WriteList("<Ring>" + Item(Link("2|r|晚风|http://h/r"), "<FileName>" + ring + "</FileName>") + "</Ring><Picture>" +
            Item(Link("3|p|P|http://h/p"), "<FileName>" + pic + "</FileName>") + "</Picture>");
  Model->LoadList(ListFile);
  TDownloadLstbxItemBase* row = Row(dlRing, 0);
  const struct {
    int32_t Flags;
    const char* Ring;
    const char* Noti;
    const char* Alarm;
  } cases[] = {{1, "1", "0", "0"}, {2, "0", "1", "0"}, {4, "0", "0", "1"}, {5, "1", "0", "1"}, {0, "0", "0", "0"}};
  for (const auto& c : cases) {
    Sent.clear();
    row->RingFlags = c.Flags;
    Model->SendRingInfo(row);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Action, paSetRing);
    EXPECT_EQ(Sent[0].Root.tagName(), "RingInfo");
    EXPECT_EQ(ChildText(Sent[0].Root, "RingFlag"), c.Ring) << c.Flags;
    EXPECT_EQ(ChildText(Sent[0].Root, "NotiFlag"), c.Noti) << c.Flags;
    EXPECT_EQ(ChildText(Sent[0].Root, "AlarmFlag"), c.Alarm) << c.Flags;
    EXPECT_EQ(ChildText(Sent[0].Root, "RingTitle"), "晚风");
    EXPECT_EQ(ChildText(Sent[0].Root, "Path"), "6183Helper/Ringtone/夏天.mp3");
  }
  Sent.clear();
  Model->SendWallpaper(Row(dlPic, 0));
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].Action, paSetWallpaper);
  EXPECT_EQ(ChildText(Sent[0].Root, "FileName"), "6183Helper/Picture/图 1.jpg");
  EXPECT_EQ(Model->Requests().Count(), 6);
}

TEST_F(Lists, ASendThatFailsOrALinkThatClosesEndsTheWaitingRows) {
  const QString ring = File(dlRing, "r.mp3"), pic = File(dlPic, "p.jpg");
  WriteList("<Ring>" + Item(Link("2|r|R|http://h/r"), "<FileName>" + ring + "</FileName>") + "</Ring><Picture>" +
            Item(Link("3|p|P|http://h/p"), "<FileName>" + pic + "</FileName>") + "</Picture>");
  Model->LoadList(ListFile);
  Send = [](uint8_t, const QList<QByteArray>&) { throw EPhoneSocketError("not connected"); };
  Model->PushDone(Row(dlRing, 0));
  EXPECT_EQ(Row(dlRing, 0)->Status, "设置失败");
  EXPECT_EQ(Row(dlRing, 0)->State, dsInstallFailed);
  EXPECT_EQ(Model->Requests().Count(), 0);

  Send = nullptr;
  Model->PushDone(Row(dlRing, 0));
  Model->PushDone(Row(dlPic, 0));
  EXPECT_EQ(Row(dlPic, 0)->Status, "正在设置");
  EXPECT_EQ(Model->Requests().Count(), 2);
  Model->PhoneLinkClosed();
  for (TDownloadList list : {dlRing, dlPic}) {
    EXPECT_EQ(Row(list, 0)->Status, "设置失败");
    EXPECT_EQ(Row(list, 0)->State, dsInstallFailed);
  }
  EXPECT_EQ(Model->Requests().Count(), 0);
}

// The set requests over a real phone link to the fake companion app, whose answers the lists receive as
// the main window's dispatch hands them on.
class SetAnswers : public Lists {
 protected:
  void SetUp() override {
    Lists::SetUp();
    ASSERT_TRUE(Phone.Listen());
    QObject::connect(&Socket, &QIODevice::readyRead, &Socket, [this] { Socket.ReceivePackages(); });
    Socket.OnPackageData = [this](const TPackageHeader& H, const TPackageDataHeader&, int32_t, TPackageItem& Item) {
      TPhoneSetResult result;
      if (!ReadSetResult(ParseItemXml(Item.Xml().data(), static_cast<uint32_t>(Item.Xml().size())), result)) return;
      ++Answers;
      if (H.Action == paSetRing) Model->SetRingDone(result.Item, result.FileExist);
      if (H.Action == paSetWallpaper) Model->SetWallpaperDone(result.Item, result.FileExist);
    };
    Socket.connectToHost(QHostAddress::LocalHost, Phone.Port());
    ASSERT_TRUE(qztest::WaitUntil([&] { return Socket.state() == QAbstractSocket::ConnectedState && Phone.HasClient(); }));
    Send = [this](uint8_t Action, const QList<QByteArray>& Xml) { Socket.SendPackage(Action, Xml); };
  }
  bool WaitForAnswers(int Count) { return qztest::WaitUntil([&] { return Answers >= Count; }, kWaitMs); }

  fakecompanion::TFakeCompanion Phone;
  TPhoneSocket Socket;
  int Answers = 0;
};

TEST_F(SetAnswers, EachAnswerReachesItsOwnRowAndOnlyExactlyOneIsSuccess) {
  const QString ring = File(dlRing, "r.mp3"), pic = File(dlPic, "p.jpg");
  WriteList("<Ring>" + Item(Link("2|r|R|http://h/r"), "<FileName>" + ring + "</FileName>") + "</Ring><Picture>" +
            Item(Link("3|p|P|http://h/p"), "<FileName>" + pic + "</FileName>") + "</Picture>");
  Model->LoadList(ListFile);
  TDownloadLstbxItemBase* ringRow = Row(dlRing, 0);
  TDownloadLstbxItemBase* picRow = Row(dlPic, 0);

  Phone.RingFileExist = "true";
  Model->PushDone(ringRow);
  ASSERT_TRUE(WaitForAnswers(1));
  EXPECT_EQ(ringRow->Status, "设置失败");
  EXPECT_EQ(ringRow->State, dsInstallFailed);

  Phone.WallpaperFileExist = "1";
  Model->PushDone(picRow);
  ASSERT_TRUE(WaitForAnswers(2));
  EXPECT_EQ(picRow->Status, "设置成功");
  EXPECT_EQ(Model->Rows(dlPic).size(), 1) << "a downloaded row stays where it is";

  // Answers that name no request: id 0, a missing id, not a number, one already answered.
  for (const char* item : {"0", "", "x", "1"})
    Phone.SendRaw(fakecompanion::EncodeAnswer(paSetRing, {fakecompanion::SetResultXml("1", item)}, {}));
  ASSERT_TRUE(WaitForAnswers(6));
  EXPECT_EQ(ringRow->Status, "设置失败");
  EXPECT_EQ(Model->Requests().Count(), 0);
}

TEST_F(SetAnswers, AConfirmedRowMovesOnceAndALaterAnswerFindsNothing) {
  const QString ring = File(dlRing, "r.mp3", "ring bytes");
  WriteList("<Download>" +
            Item(Link("2|r|R|http://127.0.0.1:1/r.mp3"), "<Path>" + KindFolder(dlRing) + "</Path><File>r.mp3</File>"
                                                          "<Percent>100</Percent><Size>10</Size>") +
            "</Download>");
  Model->LoadList(ListFile);
  TDownloadLstbxItemBase* row = Row(dlDownload, 0);
  QPointer<TDownloadLstbxItemBase> guard(row);
  Phone.AnswerDelayMs = 200;  // both requests are out before the first answer comes
  Model->SendRingInfo(row);
  Model->SendRingInfo(row);
  ASSERT_EQ(Phone.CountReceived(paSetRing) + Model->Requests().Count(), 2);
  ASSERT_TRUE(WaitForAnswers(2));
  EXPECT_EQ(Model->Rows(dlDownload).size(), 0);
  ASSERT_EQ(Model->Rows(dlRing).size(), 1);
  EXPECT_EQ(Row(dlRing, 0)->GetFilePath(), ring);
  EXPECT_EQ(Row(dlRing, 0)->Status, "10 B");
  EXPECT_TRUE(qztest::WaitUntil([&] { return guard.isNull(); })) << "the old row is destroyed from the event loop";
  EXPECT_EQ(Window.Captions, (std::array<QString, 4>{"下载", "应用", "铃声（1）", "壁纸"}));
}

TEST_F(SetAnswers, AnAnswerForADeletedRowIsIgnored) {
  const QString ring = File(dlRing, "r.mp3");
  WriteList("<Ring>" + Item(Link("2|r|R|http://h/r"), "<FileName>" + ring + "</FileName>") + "</Ring>");
  Model->LoadList(ListFile);
  Phone.AnswerDelayMs = 200;
  Model->SendRingInfo(Row(dlRing, 0));
  Model->MenuDelete(Row(dlRing, 0));
  EXPECT_FALSE(QFileInfo::exists(ring));
  EXPECT_EQ(Model->Requests().Count(), 0);
  ASSERT_TRUE(WaitForAnswers(1));
  EXPECT_TRUE(Model->Rows(dlRing).isEmpty());
}

TEST_F(Lists, ADeliveryResultFromAnotherThreadIsHandledOnTheMainThread) {
  const QString apk = File(dlApp, "a.apk");
  WriteList("<Download>" + Item(Link("1|a|A|http://127.0.0.1:1/a.apk"),
                                "<Path>" + KindFolder(dlApp) + "</Path><File>a.apk</File><Percent>100</Percent>") +
            "</Download>");
  Model->LoadList(ListFile);
  TDownloadLstbxItemBase* row = Row(dlDownload, 0);
  std::thread([&] { Model->InstallDone(row, 0); }).join();
  EXPECT_EQ(Model->Rows(dlDownload).size(), 1) << "not yet: it waits for the main thread";
  ASSERT_TRUE(qztest::WaitUntil([&] { return Model->Rows(dlApp).size() == 1; }));
  EXPECT_EQ(Row(dlApp, 0)->GetFilePath(), apk);
  // A failure keeps the row, with the window's text.
  WriteList("<Download>" + Item(Link("1|b|B|http://127.0.0.1:1/b.apk"), "<Percent>100</Percent>") + "</Download>");
  TDownloadLists other(Window, {});
  other.LoadList(ListFile);
  other.InstallDone(other.Rows(dlDownload).value(0), 5);
  EXPECT_EQ(other.Rows(dlDownload).value(0)->Status, "安装失败");
}

TEST(ApkIcon, OnlyASmallIconThatStaysInItsFolderIsSaved) {
  dltest::TFolder folder;
  const std::string png = qztest::TinyPng();
  const std::string big(static_cast<size_t>(kMaxIconBytes) + 1, '\0');
  const std::string limit(static_cast<size_t>(kMaxIconBytes), '\0');
  qztest::TempDir dir;
  qztest::MakeZip(dir / "a.apk", {{"res/icon.png", png}, {"../evil.png", png}, {"big.png", big}, {"limit.png", limit},
                                  {"noext", png}});
  const QString apk = QString::fromStdString((dir / "a.apk").string());
  const struct {
    const char* IconName;
    const char* Package;
    const char* Saved;  // empty: no icon
  } cases[] = {
      {"res/icon.png", "com.x", "com.x.png"}, {"RES/ICON.PNG", "com.x", "com.x.PNG"},
      {"../evil.png", "com.x", ""},           {"/res/icon.png", "com.x", ""},
      {"C:/res/icon.png", "com.x", ""},       {"res\\..\\..\\icon.png", "com.x", ""},
      {"big.png", "com.x", ""},               {"limit.png", "com.l", "com.l.png"},
      {"missing.png", "com.x", ""},           {"res/icon.png", "", ""},
      {"noext", "com.n", "com.n"},            {"res/icon.png", "a/../b", "a_.._b.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaveApkIcon(apk, c.IconName, c.Package, folder.Path()), c.Saved) << c.IconName;
  }
  EXPECT_EQ(qztest::ReadFile(folder.Path() + "com.x.png"), png);
  EXPECT_EQ(folder.Entries(), (QStringList{"a_.._b.png", "com.l.png", "com.n", "com.x.PNG", "com.x.png"}));
}

TEST_F(Lists, AnAppGoesFromTheStoreToThePhoneAndIntoTheAppList) {
  fakeadb::FakeAdbServer adb;
  qztest::TScopedEnv adbPort("ANDROID_ADB_SERVER_PORT", std::to_string(adb.Port()));
  adb.AddDevice(kSerial, "Phone");
  PhoneSocket().Connected = true;
  qztest::TempDir apkDir;
  qztest::MakeApk(apkDir / "demo.apk", {.packageName = "com.qz.demo", .versionName = "3.1"});
  fakehttp::FakeHttpServer http;
  http.serve("/apps/demo.apk", qztest::ReadFile(apkDir / "demo.apk"));

  TDownloadLstbxItem* row = Model->NewDownload(Link("1|app7|演示|" + QString::fromStdString(http.url("/apps/demo.apk"))));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Model->Rows(dlApp).size() == 1; }, kWaitMs)) << row->Status.toStdString();
  EXPECT_TRUE(Model->Rows(dlDownload).isEmpty());
  auto* app = static_cast<TDownloadedLstbxItemApp*>(Row(dlApp, 0));
  EXPECT_EQ(app->Version, "3.1");
  EXPECT_EQ(app->Status, "3.1");
  EXPECT_EQ(app->ResId, "app7");
  EXPECT_EQ(app->GetFilePath(), Config().AppDownloadPath() + "demo.apk");
  EXPECT_EQ(app->IconFile, "com.qz.demo.png");
  EXPECT_TRUE(QFileInfo(qz::TShellFolders::IconPath() + app->IconFile).size() > 0);
  EXPECT_EQ(adb.Packages(kSerial).count("com.qz.demo"), 1u);
  EXPECT_EQ(Model->GetResState("app7"), 2);
  EXPECT_EQ(Model->GetAllAppId(), "app7");
  EXPECT_EQ(Window.Captions, (std::array<QString, 4>{"下载", "应用（1）", "铃声", "壁纸"}));
}

// Where a download may land: only in a folder that no other user can change; and what is already there
// (a link planted in place of the data file) is never written through.
TEST_F(Lists, DownloadsLandOnlyInFoldersNoOtherUserCanChange) {
  fakehttp::FakeHttpServer http;
  http.serve("/f.bin", "0123456789");
  PhoneSocket().Connected = true;  // a general file stays "下载完成"
  dltest::TFolder victimFolder;
  const QString victim = victimFolder.Path() + "secret";
  qztest::WriteFile(victim, "mine");
  ::chmod(QFile::encodeName(victim).constData(), 0600);

  const struct {
    const char* Name;
    mode_t Mode;
    uid_t Owner;  // 0: this user
    gid_t Group;  // 0: as made
    bool LinkForDataFile;
    bool Accepted;
  } cases[] = {
      {"own_0755", 0755, 0, 0, false, true},
      // "nogroup" is the primary group of "nobody" on every Debian machine.
      {"writable_for_a_group_with_another_member", 0775, 0, 65534, false, false},
      {"world_writable_sticky_not_owned", 01777, 4242, 4242, false, false},
      {"link_in_place_of_the_data_file", 0755, 0, 0, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if ((c.Owner != 0 || c.Group != 0) && ::geteuid() != 0) {
      continue;  // only root can hand a folder to another user or group here
    }
    const QString folder = Folder.Path() + QString::fromLatin1(c.Name) + "/";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.Mode), 0);
    if (c.Owner != 0 || c.Group != 0) {
      ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.Owner != 0 ? c.Owner : static_cast<uid_t>(-1),
                        c.Group != 0 ? c.Group : static_cast<gid_t>(-1)),
                0);
    }
    if (c.LinkForDataFile) {
      ASSERT_TRUE(QFile::link(victim, folder + "f.bin.~vqdl"));
    }
    Config().SetDownloadPath(folder);
    http.clearLog();
    TDownloadLstbxItem* row = Model->NewDownload(Link(QStringLiteral("0|id%1|F|").arg(++n) + QString::fromStdString(http.url("/f.bin"))));
    ASSERT_NE(row, nullptr);
    if (c.Accepted) {
      ASSERT_TRUE(qztest::WaitUntil([&] { return row->State == dsCompleted; }, kWaitMs)) << row->Status.toStdString();
      // A planted link takes its name out of use: the file lands beside it.
      EXPECT_EQ(QFileInfo(row->GetFilePath()).path() + "/", folder);
      EXPECT_EQ(qztest::ReadFile(row->GetFilePath()), "0123456789");
    } else {
      EXPECT_EQ(row->Status, "无效的保存路径 " + folder);
      EXPECT_EQ(row->State, dsFailed);
      EXPECT_TRUE(http.requests().empty()) << "nothing is asked for a folder it cannot keep";
      EXPECT_FALSE(QFileInfo::exists(folder + "f.bin.~vqdl"));
    }
  }
  EXPECT_EQ(qztest::ReadFile(victim), "mine");
}

// However many rows a page asks for, at most ten transfer at once; the others wait in line, "等待下载" with
// their pause and delete buttons, and take their turn in the order asked as slots come free. A waiting row
// that is paused or deleted leaves the line; deleted, it takes its temporary files along.
TEST_F(Lists, AtMostTenRowsTransferAndTheRestWaitInOrder) {
  fakehttp::FakeHttpServer http;
  std::vector<TDownloadLstbxItem*> rows;
  for (int i = 1; i <= 14; ++i) {
    const std::string path = "/s" + std::to_string(i);
    http.serve(path, std::string(1000, 'x'));
    Rule held{path, "GET"};
    held.gate = "never";  // every download runs until it is paused or deleted
    http.addRule(held);
    rows.push_back(Model->NewDownload(Link(QStringLiteral("0|s%1|S|").arg(i) + QString::fromStdString(http.url(path)))));
    rows.back()->Download->Timeout = 255;  // a held answer is not cut for idling while the test runs
  }
  const auto asked = [&http](const std::string& Path) { return !http.requests("HEAD", Path).empty(); };
  ASSERT_TRUE(qztest::WaitUntil([&] {
    return std::all_of(rows.begin(), rows.begin() + 10, [](const TDownloadLstbxItem* R) { return R->State == dsDownloading; });
  }, kWaitMs));
  EXPECT_EQ(Model->Slots().Active(), 10);
  EXPECT_EQ(Model->Slots().Waiting(), 4);
  for (int i = 10; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->Status, "等待下载");
    const TDownloadItemLook& look = Window.Faces[rows[i]].Look;
    EXPECT_EQ(look.StateImage, "SB_Connecting");
    EXPECT_FALSE(look.StartVisible);
    EXPECT_TRUE(look.PauseVisible);
    EXPECT_TRUE(look.DelVisible);
  }

  // Waiting rows leave the line through their own buttons.
  ASSERT_TRUE(Press(rows[10], kDel));
  EXPECT_EQ(Model->DownloadingCount(), 13);
  ASSERT_TRUE(Press(rows[11], kPause));
  EXPECT_EQ(rows[11]->Status, "已暂停");
  EXPECT_EQ(rows[11]->State, dsPaused);
  EXPECT_EQ(Model->Slots().Waiting(), 2);

  // A row that goes gives its slot to the first still in line (one at a time: requests on separate
  // connections may reach the server in any order).
  ASSERT_TRUE(Press(rows[3], kDel));
  ASSERT_TRUE(qztest::WaitUntil([&] { return asked("/s13"); }, kWaitMs));
  EXPECT_FALSE(asked("/s14"));
  ASSERT_TRUE(Press(rows[0], kPause));
  EXPECT_EQ(rows[0]->Status, "已暂停");
  ASSERT_TRUE(qztest::WaitUntil([&] { return asked("/s14"); }, kWaitMs));
  EXPECT_FALSE(asked("/s11"));
  EXPECT_FALSE(asked("/s12"));
  EXPECT_EQ(Model->Slots().Active(), 10);
  EXPECT_EQ(Model->Slots().Waiting(), 0);

  // Started again, the paused row waits in line with its resume data; deleted there, it takes it along.
  const QString data = rows[0]->Download->DataFile();
  const QString state = rows[0]->Download->StateFile();
  ASSERT_TRUE(QFileInfo::exists(data) && QFileInfo::exists(state));
  ASSERT_TRUE(Press(rows[0], kStart));
  EXPECT_EQ(rows[0]->Status, "等待下载");
  EXPECT_EQ(Model->Slots().Waiting(), 1);
  ASSERT_TRUE(Press(rows[0], kDel));
  EXPECT_EQ(Model->Slots().Waiting(), 0);
  EXPECT_FALSE(QFileInfo::exists(data));
  EXPECT_FALSE(QFileInfo::exists(state));
  EXPECT_EQ(Model->DownloadingCount(), 11);
}

// Downloads from a server that answers every part request with 503 give their turns back while their parts
// wait to be asked again, so an eleventh, healthy download still finishes. The failing rows say why they
// wait, keep their pause and delete buttons and what they hold, and take turns for their repeats like any
// row.
TEST_F(Lists, DownloadsWaitingToRetryGiveTheirTurnsToOthers) {
  fakehttp::FakeHttpServer http;
  PhoneSocket().Connected = true;  // general files stay "下载完成"
  const std::string content = qztest::RandomBytes(50000, 29);
  const auto url = [&http](const std::string& Path) { return QString::fromStdString(http.url(Path)); };
  std::vector<TDownloadLstbxItem*> failing;
  for (int i = 1; i <= 10; ++i) {
    const std::string path = "/bad" + std::to_string(i);
    http.serve(path, content);
    Rule broken{path, "GET"};  // some bytes arrive, then the connection breaks ...
    broken.times = 1;
    broken.cutAfterBytes = 20000;
    http.addRule(broken);
    http.addRule(Rule{path, "GET", std::nullopt, -1, 503});  // ... and the server fails from then on
    failing.push_back(Model->NewDownload(Link(QStringLiteral("0|bad%1|B|").arg(i) + url(path))));
    failing.back()->Download->TimerInterval = 50;
  }
  http.serve("/good", content);
  TDownloadLstbxItem* healthy = Model->NewDownload(Link("0|good|G|" + url("/good")));
  healthy->Download->TimerInterval = 50;

  ASSERT_TRUE(qztest::WaitUntil([&] { return healthy->State == dsCompleted; }, 30000)) << healthy->Status.toStdString();
  EXPECT_TRUE(qztest::ReadFile(healthy->GetFilePath()) == content);

  // Their repeats keep going out, each in a turn of its own ...
  ASSERT_TRUE(qztest::WaitUntil([&] {
    for (int i = 1; i <= 10; ++i)
      if (http.requests("GET", "/bad" + std::to_string(i)).size() < 4) return false;
    return true;
  }, kWaitMs));
  // ... and in between they wait holding no turn, each with what it holds so far.
  ASSERT_TRUE(qztest::WaitUntil([&] {
    return Model->Slots().Active() == 0 &&
           std::all_of(failing.begin(), failing.end(), [](const TDownloadLstbxItem* R) {
             return R->State == dsWaitingToRetry && R->Percent == 40.0f;
           });
  }, kWaitMs));
  for (TDownloadLstbxItem* row : failing) {
    SCOPED_TRACE(row->ResId.toStdString());
    EXPECT_EQ(row->Status, "等待重试");
    EXPECT_EQ(row->StatusTip, FailureTip({TDownloadFailure::Http, 503}));
    const dltest::TRecordingView& face = Window.Faces[row];
    EXPECT_EQ(face.StatusTip, row->StatusTip);
    EXPECT_FALSE(face.Look.StartVisible);
    EXPECT_TRUE(face.Look.PauseVisible);
    EXPECT_TRUE(face.Look.DelVisible);
  }

  // Paused while it waits, a row keeps its bytes and resumes from them once the server is back.
  TDownloadLstbxItem* paused = failing[0];
  ASSERT_TRUE(Press(paused, kPause));
  EXPECT_EQ(paused->Status, "已暂停");
  EXPECT_EQ(paused->State, dsPaused);
  EXPECT_FLOAT_EQ(paused->Percent, 40.0f);
  // Deleted while it waits, a row goes with its temporary files.
  TDownloadLstbxItem* deleted = failing[1];
  const QString data = deleted->Download->DataFile();
  const QString state = deleted->Download->StateFile();
  ASSERT_TRUE(QFileInfo::exists(data));
  ASSERT_TRUE(Press(deleted, kDel));
  EXPECT_EQ(Model->DownloadingCount(), 10);
  EXPECT_FALSE(QFileInfo::exists(data));
  EXPECT_FALSE(QFileInfo::exists(state));

  http.clearRules();
  http.clearLog();
  ASSERT_TRUE(Press(paused, kStart));
  ASSERT_TRUE(qztest::WaitUntil([&] { return paused->State == dsCompleted; }, kWaitMs)) << paused->Status.toStdString();
  EXPECT_TRUE(qztest::ReadFile(paused->GetFilePath()) == content);
  const std::vector<fakehttp::Request> asked = http.requests("GET", "/bad1");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Range"), "bytes=20000-49999");
}

}  // namespace
