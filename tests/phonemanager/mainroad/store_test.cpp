// The store-to-phone road with the real web engine: a store page served on loopback asks the page object
// for an app, a ring tone (call and alarm) and a picture; the files come from the loopback HTTP server; the
// app is installed on the fake phone, the ring tone and picture are pushed into the companion app's folders
// and set through the fake companion app; the rows move to their lists; after a restart of the download
// window the lists come back from DownloadList.xml.
#include "MainRoad.h"

#include "DownloadListBoxItem.h"
#include "FakeHttpServer.h"
#include "ShellFolders.h"
#include "TextUtils.h"
#include "TestFiles.h"
#include "fmDown.h"
#include "phonelink/uPhonePayloads.h"
#include "uConfig.h"
#include "uQzBrowser.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <filesystem>

using namespace phonemanager;
using namespace mainroad;

namespace {

constexpr int kWaitMs = 90000;

QString Link(const QString& Fields) {
  const std::string Gbk = qz::Utf8ToGbk(Fields.toStdString());
  return "Qzdl://" + QString::fromLatin1(QByteArray::fromStdString(Gbk).toBase64());
}

class StoreTest : public TMainRoadTest {
 protected:
  void SetUp() override {
    TMainRoadTest::SetUp();
    Config().SetDownloadPath(Downloads.path());
    Options.Store.BaseUrl = QUrl(QString::fromStdString(Http.url("/store")));
  }
  void TearDown() override {
    Download.reset();
    TMainRoadTest::TearDown();
  }

  void MakeDownloadWindow() {
    TDownloadActions Actions;
    Actions.PlayFile = [](const QString&) {};  // no audio output here
    Download = std::make_unique<TDownloadForm>(Book, Actions);
    Download->OnCountChanged = [this](QObject* Sender) { Form->DownloadCountChanged(Sender); };
    Download->LoadList();
  }
  QString Url(const std::string& Target) const { return QString::fromStdString(Http.url(Target)); }
  TDownloadLstbxItemBase* Row(TDownloadList List) const { return Download->Lists().Rows(List).value(0); }

  fakehttp::FakeHttpServer Http;
  QTemporaryDir Downloads;
  std::unique_ptr<TDownloadForm> Download;
};

TEST_F(StoreTest, AStorePageSendsAnAppARingToneAndAPictureToThePhone) {
  qztest::TempDir Dir;
  qztest::ApkSpec Spec;
  Spec.packageName = "com.qz.store";
  Spec.versionName = "5.0";
  qztest::MakeApk(Dir / "demo.apk", Spec);
  Http.serve("/files/demo.apk", qztest::ReadFile(Dir / "demo.apk"));
  const std::string Tone = qztest::RandomBytes(30000, 5);
  Http.serve("/files/tone.mp3", Tone);
  Http.serve("/files/sea.png", qztest::TinyPng());
  const QString AppLink = Link("1|app1|演示应用|" + Url("/files/demo.apk"));
  const QString RingLink = Link("2|ring1|海浪|" + Url("/files/tone.mp3"));
  const QString PicLink = Link("3|pic1|大海|" + Url("/files/sea.png"));
  const QString Page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
var e = window.external;
e.NewDownload(")" + AppLink + R"(");
var first = e.GetResState("app1");
e.SetRing(")" + RingLink + R"(", 0);
e.SetRing(")" + RingLink + R"(", 5);
e.SetWallpaper(")" + PicLink + R"(");
document.title = "asked|" + first + "|" + e.GetAllAppId() + "|" + e.VersionCode() + "|" + e.DisplayVersion();
</script></head><body>store</body></html>)";
  Http.serve("/store/Ring.html", fakehttp::File{Page.toStdString(), true, true, "text/html; charset=utf-8"});

  const std::string Serial = AddPhone("StorePhone");
  Make();
  ASSERT_TRUE(WaitForSession());
  MakeDownloadWindow();
  Form->NaviBtn_Main_Ring->click();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Form->WB_Ring->View() && Form->WB_Ring->View()->title().startsWith("asked|"); }, kWaitMs));
  EXPECT_EQ(Form->WB_Ring->View()->title(), "asked|1|app1|201301061|1.0.1");

  // Every row reaches the phone and moves to the list of its kind.
  ASSERT_TRUE(qztest::WaitUntil([&] { return Download->DownloadingCount() == 0; }, kWaitMs))
      << Download->DownloadingCount() << " " << (Row(dlDownload) ? Row(dlDownload)->Status.toStdString() : "");
  ASSERT_TRUE(Row(dlApp) && Row(dlRing) && Row(dlPic));
  const auto* App = static_cast<TDownloadedLstbxItemApp*>(Row(dlApp));
  EXPECT_EQ(App->Status, "5.0");
  EXPECT_EQ(App->IconFile, "com.qz.store.png");
  EXPECT_TRUE(QFileInfo(qz::TShellFolders::IconPath() + App->IconFile).isFile());
  EXPECT_EQ(Row(dlRing)->Status, "29.3 KB");
  EXPECT_EQ(Adb().Packages(Serial).count("com.qz.store"), 1u);
  EXPECT_EQ(qztest::ReadFile(Adb().Root(Serial) / "sdcard/6183Helper/Ringtone/tone.mp3"), Tone);
  EXPECT_EQ(qztest::ReadFile(Adb().Root(Serial) / "sdcard/6183Helper/Picture/sea.png"), qztest::TinyPng());
  EXPECT_EQ(Download->MeuBtnDownload->text(), "下载");
  EXPECT_EQ(Download->MeuBtnRing->text(), "铃声（1）");
  EXPECT_EQ(Form->Text_TaskCount->text(), "");

  // The set requests as the phone received them: the ring tone for calls and the alarm.
  int Rings = 0, Wallpapers = 0;
  for (const fakecompanion::TReceivedFrame& Frame : Phone->Received()) {
    const QDomElement Root = ParseItemXml(Frame.Xml.value(0).constData(), Frame.Xml.value(0).size()).documentElement();
    if (Frame.Action == paSetRing) {
      ++Rings;
      EXPECT_EQ(ChildText(Root, "RingTitle"), "海浪");
      EXPECT_EQ(ChildText(Root, "RingFlag"), "1");
      EXPECT_EQ(ChildText(Root, "NotiFlag"), "0");
      EXPECT_EQ(ChildText(Root, "AlarmFlag"), "1");
      EXPECT_EQ(ChildText(Root, "Path"), "6183Helper/Ringtone/tone.mp3");
    }
    if (Frame.Action == paSetWallpaper) {
      ++Wallpapers;
      EXPECT_EQ(ChildText(Root, "FileName"), "6183Helper/Picture/sea.png");
    }
  }
  EXPECT_EQ(Rings, 1);
  EXPECT_EQ(Wallpapers, 1);

  // Closed and opened again, the window shows the same lists.
  const QString AppFile = App->GetFilePath();
  Download.reset();
  EXPECT_TRUE(QFileInfo(qz::TShellFolders::DataPath() + "DownloadList.xml").isFile());
  MakeDownloadWindow();
  ASSERT_TRUE(Row(dlApp) && Row(dlRing) && Row(dlPic));
  EXPECT_EQ(Row(dlApp)->GetFilePath(), AppFile);
  EXPECT_EQ(Row(dlApp)->Status, "5.0");
  EXPECT_EQ(Row(dlRing)->ResName, "海浪");
  EXPECT_EQ(Download->MeuBtnApp->text(), "应用（1）");
  EXPECT_EQ(Download->GetResState("app1"), 2);
  EXPECT_EQ(Download->GetResState("ring1"), 0) << "ring tones in their own list are not asked about";
}

}  // namespace
