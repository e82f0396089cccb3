// The download window offscreen: its controls, the tabs, the captions and the count event, the row faces and
// their buttons, the popup menu of the downloaded lists, the double-click and "下载位置". The rows come from a
// DownloadList.xml written into the data folder or from links to a closed port; every desktop action is
// recorded instead of run.
#include "QtTestSupport.h"
#include "RowFacePixels.h"
#include "ShellFolders.h"
#include "fmDown.h"
#include "phonelink/uPhoneSocket.h"
#include "uConfig.h"
#include "uControls.h"
#include "uDownloadItemFace.h"
#include "uStartup.h"
#include "uStyleBook.h"
#include "uVirtualRowList.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace phonemanager;
using namespace qz;

namespace {

// A store link of ASCII fields: plain Base64 is their GBK form too.
QString Link(const QByteArray& Fields) { return QStringLiteral("Qzdl://") + QString::fromLatin1(Fields.toBase64()); }

QString DownloadItem(const QByteArray& Fields, const QString& Folder, const QString& File, const char* Percent) {
  return QStringLiteral("<Item URL=\"%1\"><Path>%2</Path><File>%3</File><Percent>%4</Percent><Size>1000</Size></Item>")
      .arg(Link(Fields), Folder, File, QString::fromLatin1(Percent));
}

QString FileItem(const QByteArray& Fields, const QString& FileName, const QString& Version = {}) {
  return QStringLiteral("<Item URL=\"%1\"><Version>%2</Version><FileName>%3</FileName><Size>10</Size></Item>")
      .arg(Link(Fields), Version, FileName);
}

// What the window asked of the desktop.
struct TCalls {
  QStringList ShowInFolder, OpenFolder, OpenFile, PlayFile;
  std::vector<std::pair<QString, QStringList>> StartProgram;
  int Sends = 0;
};

class DownloadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    QFile::remove(qz::TShellFolders::DataPath() + "Config.xml");
    Objects.emplace();
    ASSERT_TRUE(Files.isValid());
    Config().SetDownloadPath(Files.filePath("dl"));
  }

  void TearDown() override {
    Form.reset();
    Objects.reset();
  }

  void Make() {
    TDownloadActions Actions;
    Actions.ShowInFolder = [this](const QString& File) { Calls.ShowInFolder.append(File); };
    Actions.OpenFolder = [this](const QString& Folder) { Calls.OpenFolder.append(Folder); };
    Actions.OpenFile = [this](const QString& File) { Calls.OpenFile.append(File); };
    Actions.StartProgram = [this](const QString& Program, const QStringList& Arguments) {
      Calls.StartProgram.emplace_back(Program, Arguments);
    };
    Actions.PlayFile = [this](const QString& File) { Calls.PlayFile.append(File); };
    Actions.SendToPhone = [this](uint8_t, const QList<QByteArray>&) { ++Calls.Sends; };
    Form = std::make_unique<TDownloadForm>(Book, std::move(Actions));
    // Each event keeps the captions the tabs show at that moment.
    Form->OnCountChanged = [this](QObject* Sender) {
      EXPECT_EQ(Sender, Form.get());
      Events.append(Captions());
    };
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  // A downloaded file lies in the folder of its kind (told here by its extension); anything else beside them.
  QString FilePath(const char* Name) const {
    const QString File = QString::fromLatin1(Name);
    if (File.endsWith(".apk")) return Config().AppDownloadPath() + File;
    if (File.endsWith(".mp3")) return Config().RingDownloadPath() + File;
    if (File.endsWith(".png") || File.endsWith(".jpg")) return Config().PictureDownloadPath() + File;
    return Files.filePath(File);
  }

  // Two rows to download (paused at 45.5 and complete), an app, a ring tone, a real picture and a text
  // file named like one; then the window loads the list.
  void LoadFullList() {
    qztest::WriteFile(FilePath("demo.apk"), "PK not really an archive");
    qztest::WriteFile(FilePath("tone.mp3"), "ID3 a tone");
    qztest::WriteFile(FilePath("fake.jpg"), "plain text, not a picture\n");
    QImage Picture(64, 48, QImage::Format_RGB32);
    Picture.fill(Qt::darkGreen);
    ASSERT_TRUE(Picture.save(FilePath("photo.png"), "PNG"));
    LoadList("<Download>" +
             DownloadItem("0|d1|Paused file|http://127.0.0.1:1/p.bin", Config().DownloadPath(), "p.bin", "45.5") +
             DownloadItem("1|d2|Finished app|http://127.0.0.1:1/f.apk", Config().AppDownloadPath(), "f.apk", "100") +
             "</Download><App>" +
             FileItem("1|a1|Demo app|http://127.0.0.1:1/demo.apk", FilePath("demo.apk"), "2.0") + "</App><Ring>" +
             FileItem("2|r1|Tone|http://127.0.0.1:1/tone.mp3", FilePath("tone.mp3")) + "</Ring><Picture>" +
             FileItem("3|p1|Photo|http://127.0.0.1:1/photo.png", FilePath("photo.png")) +
             FileItem("3|p2|Fake|http://127.0.0.1:1/fake.jpg", FilePath("fake.jpg")) + "</Picture>");
    ASSERT_EQ(Form->Lists().Rows(dlDownload).size(), 2);
    ASSERT_EQ(Form->Lists().Rows(dlApp).size(), 1);
    ASSERT_EQ(Form->Lists().Rows(dlRing).size(), 1);
    ASSERT_EQ(Form->Lists().Rows(dlPic).size(), 2);
  }

  // The window loads a list file of these lists.
  void LoadList(const QString& Lists) {
    QFile List(qz::TShellFolders::DataPath() + "DownloadList.xml");
    ASSERT_TRUE(List.open(QIODevice::WriteOnly | QIODevice::Truncate));
    List.write(("<?xml version=\"1.0\" encoding=\"utf-8\"?><List>" + Lists + "</List>").toUtf8());
    List.close();
    Form->LoadList();
  }

  // A new download row whose start fails at once (closed port), waited for until it has failed.
  TDownloadLstbxItem* FailedDownload(const QByteArray& Fields) {
    TDownloadLstbxItem* Row = Form->NewDownload(Link(Fields));
    if (!Row) return nullptr;
    const QPointer<TDownloadLstbxItem> Guard(Row);
    EXPECT_TRUE(qztest::WaitUntil([&] { return Guard && Guard->State == dsFailed; }));
    return Guard.data();
  }

  QStringList Captions() const {
    return {Form->MeuBtnDownload->text(), Form->MeuBtnApp->text(), Form->MeuBtnRing->text(), Form->MeuBtnPic->text()};
  }

  TDownloadLstbxItemBase* Row(TDownloadList List, int Index = 0) const { return Form->Lists().Rows(List).value(Index); }
  TDownloadItemFace* Face(TDownloadList List, int Index = 0) const { return Form->FaceOf(Row(List, Index)); }
  QString Text(TDownloadItemFace* Face, const char* Part) const {
    QLabel* Label = Face ? Face->Part(QString::fromLatin1(Part)) : nullptr;
    return Label ? Label->text() : QStringLiteral("<no part>");
  }

  TStateButton* Tab(TDownloadList List) const {
    return std::array<TStateButton*, 4>{Form->MeuBtnDownload, Form->MeuBtnApp, Form->MeuBtnRing, Form->MeuBtnPic}[List];
  }
  void ShowTab(TDownloadList List) {
    QTest::mouseClick(Tab(List), Qt::LeftButton);
    ASSERT_TRUE(Form->ListBox(List)->isVisible());
    QApplication::processEvents();  // the list lays out its rows
  }

  // Exactly the list and the tab of Shown are the visible and the pressed ones, and no tab is held down.
  void ExpectShown(int Shown, const std::string& Label) const {
    for (int List = 0; List < 4; ++List) {
      const auto Id = static_cast<TDownloadList>(List);
      EXPECT_EQ(Form->ListBox(Id)->isVisible(), List == Shown) << Label << " list " << List;
      EXPECT_EQ(Tab(Id)->isChecked(), List == Shown) << Label << " tab " << List;
      EXPECT_FALSE(Tab(Id)->isDown()) << Label << " tab " << List;
    }
  }

  QTemporaryDir Files{qztest::TestRoot() + "/files-XXXXXX"};
  std::optional<TPhoneManagerProcess> Objects;
  TStyleBook Book;
  TCalls Calls;
  QList<QStringList> Events;
  std::unique_ptr<TDownloadForm> Form;
};

}  // namespace

TEST_F(DownloadWindowTest, SceneHasTheNamedControlsAndOpensOnTheDownloadList) {
  Make();
  const struct {
    const char* Name;
    const char* Caption;
  } kButtons[] = {{"MeuBtnDownload", "下载"}, {"MeuBtnApp", "应用"},    {"MeuBtnRing", "铃声"},
                  {"MeuBtnPic", "壁纸"},      {"MeuBtnClose", "退出"}, {"BtnOpenPath", "下载位置"}};
  for (const auto& Button : kButtons) {
    auto* Widget = Form->findChild<QPushButton*>(QString::fromLatin1(Button.Name));
    ASSERT_NE(Widget, nullptr) << Button.Name;
    EXPECT_EQ(Widget->text(), QString::fromUtf8(Button.Caption)) << Button.Name;
  }
  const char* const kLists[] = {"LstbxDownload", "LstbxDownloadedApp", "LstbxDownloadedRing", "LstbxDownloadedPic"};
  for (int List = 0; List < 4; ++List)
    EXPECT_EQ(Form->findChild<TVirtualRowList*>(QString::fromLatin1(kLists[List])),
              Form->ListBox(static_cast<TDownloadList>(List)))
        << kLists[List];

  auto* Menu = Form->findChild<QMenu*>("PopupMenu");
  ASSERT_NE(Menu, nullptr);
  const struct {
    const char* Name;
    const char* Caption;  // null: the separator
  } kEntries[] = {{"MeuItemInstall", "安装"}, {"MeuItemSetRing", "设为铃声"}, {"MeuItemSetWallpaper", "设为壁纸"},
                  {"N1", nullptr},            {"MeuItemReload", "重新下载"}, {"MeuItemView", "浏览"},
                  {"MeuItemDel", "删除"}};
  const QList<QAction*> Entries = Menu->actions();
  ASSERT_EQ(static_cast<size_t>(Entries.size()), std::size(kEntries));
  for (int i = 0; i < Entries.size(); ++i) {
    EXPECT_EQ(Entries[i]->objectName(), QString::fromLatin1(kEntries[i].Name)) << i;
    EXPECT_EQ(Entries[i]->isSeparator(), kEntries[i].Caption == nullptr) << i;
    if (kEntries[i].Caption) {
      EXPECT_EQ(Entries[i]->text(), QString::fromUtf8(kEntries[i].Caption)) << i;
    }
  }
  ASSERT_NE(Form->MeuItemSetRing->menu(), nullptr);
  QStringList RingEntries;
  for (QAction* Entry : Form->MeuItemSetRing->menu()->actions()) RingEntries.append(Entry->text());
  EXPECT_EQ(RingEntries, (QStringList{"来电铃声", "短信铃声", "闹钟铃声"}));

  ExpectShown(dlDownload, "on creation");
}

TEST_F(DownloadWindowTest, TabsShowTheirListAndExitOnlyHidesTheWindow) {
  Make();
  const struct {
    TDownloadList Tab;
    Qt::MouseButton Button;
    bool ReleasedOff;  // the pointer left the tab before the button came up
    int Shown;
  } kClicks[] = {
      {dlApp, Qt::LeftButton, false, dlApp},         {dlApp, Qt::LeftButton, false, dlApp},  // pressed again
      {dlRing, Qt::RightButton, false, dlApp},       {dlRing, Qt::LeftButton, false, dlRing},
      {dlPic, Qt::LeftButton, false, dlPic},         {dlDownload, Qt::MiddleButton, false, dlPic},
      {dlDownload, Qt::LeftButton, false, dlDownload}, {dlDownload, Qt::LeftButton, false, dlDownload},
      {dlPic, Qt::RightButton, false, dlDownload},   {dlDownload, Qt::LeftButton, true, dlDownload},
      // A press released off another tab is no click: nothing switches, no tab stays down.
      {dlRing, Qt::LeftButton, true, dlDownload},    {dlRing, Qt::LeftButton, false, dlRing},
  };
  int Step = 0;
  for (const auto& Click : kClicks) {
    QPushButton* Button = Tab(Click.Tab);
    QTest::mousePress(Button, Click.Button);
    QTest::mouseRelease(Button, Click.Button, {}, Click.ReleasedOff ? QPoint(-40, Button->height() / 2) : QPoint());
    ExpectShown(Click.Shown, "step " + std::to_string(Step++));
  }

  TDownloadLstbxItem* Failed = FailedDownload("0|x1|Broken|http://127.0.0.1:1/x.bin");
  ASSERT_NE(Failed, nullptr);
  // Its list hidden behind the ring tones' the row has no face; it gets one with its tab.
  EXPECT_EQ(Form->FaceOf(Failed), nullptr);
  ShowTab(dlDownload);
  const QPointer<TDownloadItemFace> FailedFace = Form->FaceOf(Failed);
  ASSERT_FALSE(FailedFace.isNull());
  const QPointer<TDownloadForm> Window = Form.get();
  QTest::mouseClick(Form->MeuBtnClose, Qt::LeftButton);
  EXPECT_FALSE(Form->isVisible());
  QApplication::processEvents();
  ASSERT_FALSE(Window.isNull());
  EXPECT_EQ(Form->Lists().Rows(dlDownload), (QList<TDownloadLstbxItemBase*>{Failed}));
  // A hidden window keeps no faces.
  EXPECT_TRUE(qztest::WaitUntil([&] { return FailedFace.isNull(); }));
  EXPECT_EQ(Failed->View, nullptr);

  // Shown again, it is as it was left.
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  ExpectShown(dlDownload, "shown again");
  TDownloadItemFace* Again = Form->FaceOf(Failed);
  ASSERT_NE(Again, nullptr);
  EXPECT_TRUE(Again->isVisible());
  EXPECT_EQ(Text(Again, "ResName"), "Broken");
  EXPECT_EQ(Text(Again, "StatusText"), "下载失败 0");
  EXPECT_EQ(Again->StateImage(), "SB_Failed");
}

TEST_F(DownloadWindowTest, CaptionsCountTheRowsAndEachChangeIsReported) {
  Make();
  EXPECT_EQ(Captions(), (QStringList{"下载", "应用", "铃声", "壁纸"}));

  LoadFullList();
  EXPECT_EQ(Events, (QList<QStringList>{{"下载（2）", "应用（1）", "铃声（1）", "壁纸（2）"}}));

  TDownloadLstbxItem* Failed = FailedDownload("0|x1|Broken|http://127.0.0.1:1/x.bin");
  ASSERT_NE(Failed, nullptr);
  ASSERT_EQ(Events.size(), 2);
  EXPECT_EQ(Events.back(), (QStringList{"下载（3）", "应用（1）", "铃声（1）", "壁纸（2）"}));
  // The same link again makes no row and no event.
  EXPECT_EQ(Form->NewDownload(Link("0|x1|Broken|http://127.0.0.1:1/x.bin")), nullptr);
  EXPECT_EQ(Events.size(), 2);

  // The row's own delete button takes it out.
  const QPointer<TDownloadLstbxItem> Gone = Failed;
  const QPointer<TDownloadItemFace> GoneFace = Form->FaceOf(Failed);
  ASSERT_FALSE(GoneFace.isNull());
  auto* DelBtn = GoneFace->findChild<TImageButton*>("DelBtn");
  ASSERT_NE(DelBtn, nullptr);
  ASSERT_TRUE(DelBtn->isVisible());
  QTest::mouseClick(DelBtn, Qt::LeftButton);
  ASSERT_EQ(Events.size(), 3);
  EXPECT_EQ(Events.back(), (QStringList{"下载（2）", "应用（1）", "铃声（1）", "壁纸（2）"}));
  EXPECT_EQ(Form->DownloadingCount(), 2);
  EXPECT_FALSE(Form->LstbxDownload->Faces().contains(GoneFace.data()));
  EXPECT_TRUE(qztest::WaitUntil([&] { return GoneFace.isNull() && Gone.isNull(); }));
  EXPECT_EQ(Form->LstbxDownload->findChildren<TDownloadItemFace*>().size(), 2);

  // Deleting the last row of a list gives the tab its bare name back.
  ShowTab(dlApp);
  QTest::mouseClick(Face(dlApp), Qt::LeftButton);
  Form->PopupMenuPopup(dlApp);
  Form->MeuItemDel->trigger();
  ASSERT_EQ(Events.size(), 4);
  EXPECT_EQ(Events.back(), (QStringList{"下载（2）", "应用", "铃声（1）", "壁纸（2）"}));
}

TEST_F(DownloadWindowTest, RowFacesShowStateTextsAndImages) {
  Make();
  LoadFullList();
  TDownloadLstbxItem* Failed = FailedDownload("0|x1|Broken|http://127.0.0.1:1/x.bin");
  ASSERT_NE(Failed, nullptr);

  const struct {
    TDownloadLstbxItemBase* Row;
    const char* Name;
    const char* Status;
    const char* Percent;
    int Progress;
    const char* StateImage;
    bool Start, Pause, Del;
  } kDownloads[] = {
      {Failed, "Broken", "下载失败 0", "0%", 0, "SB_Failed", true, false, true},
      {Row(dlDownload, 0), "Paused file", "已暂停", "45.5%", 455, "SB_Paused", true, false, true},
      {Row(dlDownload, 1), "Finished app", "下载完成", "100%", 1000, "SB_Success", true, false, true},
  };
  for (const auto& Case : kDownloads) {
    TDownloadItemFace* Shown = Form->FaceOf(Case.Row);
    ASSERT_NE(Shown, nullptr) << Case.Name;
    EXPECT_EQ(Text(Shown, "ResName"), Case.Name);
    EXPECT_EQ(Text(Shown, "StatusText"), QString::fromUtf8(Case.Status)) << Case.Name;
    EXPECT_EQ(Text(Shown, "PercentText"), Case.Percent) << Case.Name;
    EXPECT_EQ(Shown->Progress->value(), Case.Progress) << Case.Name;
    EXPECT_EQ(Shown->StateImage(), Case.StateImage) << Case.Name;
    EXPECT_FALSE(Shown->IconImg->pixmap().isNull()) << Case.Name;
    EXPECT_EQ(Shown->BtnStart->isVisible(), Case.Start) << Case.Name;
    EXPECT_EQ(Shown->BtnPause->isVisible(), Case.Pause) << Case.Name;
    EXPECT_EQ(Shown->BtnDel->isVisible(), Case.Del) << Case.Name;
  }

  // Downloaded rows: an app shows its version, a ring tone the ring icon, a picture its own file and a
  // file that is no picture nothing. Each list's faces are there while its tab is shown.
  ShowTab(dlApp);
  EXPECT_EQ(Text(Face(dlApp), "StatusText"), "2.0");
  EXPECT_EQ(Face(dlApp)->BtnStart, nullptr);
  const struct {
    TDownloadList List;
    int Index;
    bool Image;
  } kImages[] = {{dlApp, 0, false}, {dlRing, 0, true}, {dlPic, 0, true}, {dlPic, 1, false}};
  for (const auto& Case : kImages) {
    ShowTab(Case.List);
    TDownloadItemFace* Shown = Face(Case.List, Case.Index);
    ASSERT_NE(Shown, nullptr) << Case.List << "/" << Case.Index;
    EXPECT_EQ(!Shown->IconImg->pixmap().isNull(), Case.Image) << Case.List << "/" << Case.Index;
  }
}

TEST_F(DownloadWindowTest, ProgressBarsStayInOneColumnWhateverButtonsTheRowShows) {
  Make();
  LoadFullList();
  TDownloadLstbxItemBase* Changing = Row(dlDownload, 0);
  TDownloadItemFace* Steady = Face(dlDownload, 1);  // completed: start and delete shown
  ASSERT_NE(Steady, nullptr);
  const auto BarAt = [](TDownloadItemFace* Shown) { return QRect(Shown->Progress->mapTo(Shown, QPoint(0, 0)), Shown->Progress->size()); };
  // Every state, among them those that hide all three buttons (connecting, pausing, installing).
  for (int State = dsConnecting; State <= dsWaitingToRetry; ++State) {
    Changing->SetState(static_cast<TDownloadItemState>(State));
    qztest::RunQueuedEvents();  // the face lays out its parts again
    TDownloadItemFace* Shown = Form->FaceOf(Changing);
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(BarAt(Shown), BarAt(Steady)) << "state " << State;
    EXPECT_EQ(Shown->Part("PercentText")->geometry(), Steady->Part("PercentText")->geometry()) << "state " << State;
  }
}

TEST_F(DownloadWindowTest, ASelectedRowShowsTheSelectionUnderTextsThatStayReadableInEachSkin) {
  Make();
  LoadFullList();
  for (const qztest::TRowSkin& Skin : qztest::kRowSkins) {
    Skin.Fill(Book);
    Book.Apply();
    ASSERT_NE(Book.Brush("Brush_RowSelected"), QColor(Qt::white)) << Skin.Name;
    for (int List = 0; List < 4; ++List) {
      const auto Id = static_cast<TDownloadList>(List);
      const std::string Label = std::string(Skin.Name) + " list " + std::to_string(List);
      ShowTab(Id);
      // Last row: the face made for the list shown (the other lists' faces went with their tabs).
      const int Last = static_cast<int>(Form->Lists().Rows(Id).size()) - 1;
      TDownloadItemFace* Shown = Face(Id, Last);
      ASSERT_NE(Shown, nullptr) << Label;
      EXPECT_EQ(qztest::FaceFill(Shown), QColor(Qt::white)) << Label;
      // The right button selects as the left does, before the menu opens.
      QTest::mouseClick(Shown, Qt::RightButton);
      ASSERT_EQ(Form->ListBox(Id)->SelectedRow(), Row(Id, Last)) << Label;
      EXPECT_EQ(qztest::FaceFill(Shown), Book.Brush("Brush_RowSelected")) << Label;
      for (const char* Part : {"ResName", "StatusText", "SizeText"}) {
        ASSERT_FALSE(Text(Shown, Part).isEmpty()) << Label << " " << Part;
        EXPECT_GE(qztest::TextContrast(Shown, Shown->Part(QString::fromLatin1(Part))), qztest::kReadableContrast) << Label << " " << Part;
      }
      // A press below the rows selects none: the row shows the plain fill again.
      QWidget* Rows = Form->ListBox(Id)->viewport();
      QTest::mouseClick(Rows, Qt::LeftButton, {}, QPoint(10, Rows->height() - 5));
      EXPECT_EQ(qztest::FaceFill(Shown), QColor(Qt::white)) << Label;
    }
  }
}

TEST_F(DownloadWindowTest, SkinChangesRepaintTheFacesOfRowsShownAndFacesMadeLaterTakeTheNewSkin) {
  Make();
  LoadFullList();
  // A point of the badge.
  const QPoint Badge(6, 18);
  const QImage PausedBefore = Face(dlDownload, 0)->IconImg->pixmap().toImage();
  ShowTab(dlRing);
  TDownloadItemFace* Ring = Face(dlRing);
  ASSERT_NE(Ring, nullptr);
  const QImage RingBefore = Ring->IconImg->pixmap().toImage();

  FillRedStyle(Book);
  Book.Apply();
  EXPECT_NE(Ring->IconImg->pixmap().toImage(), RingBefore);

  // The download list's faces come back with its tab, in the red skin.
  ShowTab(dlDownload);
  TDownloadItemFace* Paused = Face(dlDownload, 0);
  ASSERT_NE(Paused, nullptr);
  ASSERT_EQ(Paused->StateImage(), "SB_Paused");
  const QImage PausedRed = Paused->IconImg->pixmap().toImage();
  EXPECT_NE(PausedRed, PausedBefore);
  EXPECT_EQ(PausedRed.pixelColor(Badge), Book.Bitmap("SB_Paused").pixelColor(Badge));

  // The next change reaches them where they are.
  Book.ResetToBuiltIn();
  Book.Apply();
  const QImage PausedAfter = Paused->IconImg->pixmap().toImage();
  EXPECT_NE(PausedAfter, PausedRed);
  EXPECT_EQ(PausedAfter.pixelColor(Badge), Book.Bitmap("SB_Paused").pixelColor(Badge));
  EXPECT_EQ(Paused->StateImage(), "SB_Paused");
}

TEST_F(DownloadWindowTest, ALongListGivesFacesOnlyToTheRowsInViewAndKeepsSelectionOnTheRows) {
  Make();
  // Paused rows, loaded from the list file: nothing goes to the network and each shows its own percentage.
  constexpr int kRows = 3000;
  QString Items;
  for (int i = 0; i < kRows; ++i)
    Items += DownloadItem(QStringLiteral("0|m%1|Many %1|http://127.0.0.1:1/m%1.bin").arg(i).toLatin1(),
                          Config().DownloadPath(), QStringLiteral("m%1.bin").arg(i), QByteArray::number(i % 100).constData());
  LoadList("<Download>" + Items + "</Download>");
  ASSERT_EQ(Form->Lists().Rows(dlDownload).size(), kRows);
  TVirtualRowList* Box = Form->LstbxDownload;
  QScrollBar* Bar = Box->verticalScrollBar();
  const int H = TDownloadItemFace::kRowHeight;
  const int InView = Box->viewport()->height() / H + 1;
  ASSERT_GT(InView, 3);
  // The view and a screenful either side, kept until two screenfuls away.
  const int MostFaces = 5 * InView + 2;
  EXPECT_EQ(Bar->maximum(), kRows * H - Box->viewport()->height());

  // Every face there is belongs to a row near the view and shows that row's values.
  const auto ExpectFacesNearView = [&](const std::string& Label) {
    EXPECT_LE(Box->Faces().size(), MostFaces) << Label;
    const int Top = Bar->value() / H;
    int Faces = 0;
    for (int i = 0; i < kRows; ++i) {
      TDownloadItemFace* Shown = Face(dlDownload, i);
      if (i >= Top && i < Top + InView - 1) {
        ASSERT_NE(Shown, nullptr) << Label << " row " << i;
      }
      if (!Shown) {
        EXPECT_EQ(Row(dlDownload, i)->View, nullptr) << Label << " row " << i;
        continue;
      }
      ++Faces;
      EXPECT_EQ(Row(dlDownload, i)->View, static_cast<IDownloadItemView*>(Shown)) << Label << " row " << i;
      EXPECT_EQ(Text(Shown, "ResName"), QStringLiteral("Many %1").arg(i)) << Label;
      EXPECT_EQ(Text(Shown, "PercentText"), QStringLiteral("%1%").arg(i % 100)) << Label;
      EXPECT_EQ(Text(Shown, "StatusText"), "已暂停") << Label;
      EXPECT_EQ(Shown->geometry(), QRect(0, i * H - Bar->value(), Box->viewport()->width(), H)) << Label << " row " << i;
    }
    EXPECT_EQ(Faces, Box->Faces().size()) << Label;
  };
  ExpectFacesNearView("at the top");

  // A row selected by a press on its face stays selected when its face goes and when it gets a new one.
  TDownloadLstbxItemBase* Picked = Row(dlDownload, 2);
  QTest::mouseClick(Face(dlDownload, 2), Qt::LeftButton);
  EXPECT_EQ(Box->SelectedRow(), Picked);
  EXPECT_TRUE(Face(dlDownload, 2)->property("Selected").toBool());

  // Small steps, not on row borders, down through a few screenfuls from the middle and back.
  Bar->setValue(Bar->maximum() / 2);
  for (int Step = 0; Step < 40; ++Step) {
    Bar->setValue(Bar->value() + (Step < 20 ? 37 : -37) * InView / 4);
    ExpectFacesNearView("step " + std::to_string(Step));
  }

  Bar->setValue(Bar->maximum());
  ExpectFacesNearView("at the end");
  EXPECT_EQ(Form->FaceOf(Picked), nullptr);
  TDownloadItemFace* Last = Face(dlDownload, kRows - 1);
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Last->geometry().bottom(), Box->viewport()->height() - 1);
  EXPECT_TRUE(Last->isVisible());
  Form->PopupMenuPopup(dlDownload);
  EXPECT_EQ(Form->PopupItem(), Picked);
  // The faces that went are freed.
  EXPECT_TRUE(qztest::WaitUntil([&] { return Box->findChildren<TDownloadItemFace*>().size() == Box->Faces().size(); }));

  Bar->setValue(0);
  ExpectFacesNearView("back at the top");
  ASSERT_NE(Form->FaceOf(Picked), nullptr);
  for (QWidget* Shown : Box->Faces())
    EXPECT_EQ(Shown->property("Selected").toBool(), Shown == Form->FaceOf(Picked));
  // A press on another row moves the selection there.
  QTest::mouseClick(Face(dlDownload, 3), Qt::LeftButton);
  EXPECT_EQ(Box->SelectedRow(), Row(dlDownload, 3));
  EXPECT_FALSE(Form->FaceOf(Picked)->property("Selected").toBool());

  // The delete button of a row in view at the end: the rows below move up, the list is one row shorter.
  Bar->setValue(Bar->maximum());
  const QPointer<TDownloadLstbxItemBase> Gone = Row(dlDownload, kRows - 2);
  const QPointer<TDownloadItemFace> GoneFace = Face(dlDownload, kRows - 2);
  ASSERT_FALSE(GoneFace.isNull());
  ASSERT_TRUE(GoneFace->BtnDel->isVisible());
  QTest::mouseClick(GoneFace->BtnDel, Qt::LeftButton);
  ASSERT_EQ(Form->Lists().Rows(dlDownload).size(), kRows - 1);
  EXPECT_FALSE(Form->Lists().Rows(dlDownload).contains(Gone.data()));
  EXPECT_EQ(Bar->maximum(), (kRows - 1) * H - Box->viewport()->height());
  EXPECT_TRUE(qztest::WaitUntil([&] { return Gone.isNull() && GoneFace.isNull(); }));
  EXPECT_EQ(Text(Face(dlDownload, kRows - 2), "ResName"), QStringLiteral("Many %1").arg(kRows - 1));
  EXPECT_EQ(Face(dlDownload, kRows - 2)->geometry().bottom(), Box->viewport()->height() - 1);

  // Another tab: the hidden list keeps no faces, and its rows no views.
  ShowTab(dlApp);
  EXPECT_TRUE(Box->Faces().isEmpty());
  for (TDownloadLstbxItemBase* Each : Form->Lists().Rows(dlDownload)) ASSERT_EQ(Each->View, nullptr);
}

TEST_F(DownloadWindowTest, PopupMenuFollowsTheListAndTheRowPressed) {
  Make();
  LoadFullList();
  const struct {
    TDownloadList List;
    Qt::MouseButton Button;
    bool Install, Ring, Wallpaper;
  } kCases[] = {
      {dlApp, Qt::LeftButton, true, false, false},
      {dlRing, Qt::RightButton, false, true, false},
      {dlPic, Qt::RightButton, false, false, true},
      {dlPic, Qt::LeftButton, false, false, true},
  };
  const QList<QAction*> Entries{Form->MeuItemInstall, Form->MeuItemSetRing, Form->MeuItemSetWallpaper,
                                Form->MeuItemReload,  Form->MeuItemView,    Form->MeuItemDel};
  for (const auto& Case : kCases) {
    const std::string Label = std::to_string(Case.List) + "/" + std::to_string(Case.Button);
    ShowTab(Case.List);
    // The last row: the press picks the row under it, not the first one.
    const int Last = static_cast<int>(Form->Lists().Rows(Case.List).size()) - 1;
    QTest::mouseClick(Face(Case.List, Last), Case.Button);
    Form->PopupMenuPopup(Case.List);
    EXPECT_EQ(Form->PopupItem(), Row(Case.List, Last)) << Label;
    EXPECT_EQ(Form->MeuItemInstall->isVisible(), Case.Install) << Label;
    EXPECT_EQ(Form->MeuItemSetRing->isVisible(), Case.Ring) << Label;
    EXPECT_EQ(Form->MeuItemSetWallpaper->isVisible(), Case.Wallpaper) << Label;
    for (QAction* Entry : {Form->MeuItemReload, Form->MeuItemView, Form->MeuItemDel})
      EXPECT_TRUE(Entry->isVisible()) << Label << " " << Entry->objectName().toStdString();
    // Qt keeps a hidden entry disabled: the shown ones are the ones to choose.
    for (QAction* Entry : Entries)
      EXPECT_EQ(Entry->isEnabled(), Entry->isVisible()) << Label << " " << Entry->objectName().toStdString();

    // A press below the rows selects none: the menu's entries are off.
    QWidget* Rows = Form->ListBox(Case.List)->viewport();
    QTest::mouseClick(Rows, Case.Button, {}, QPoint(10, Rows->height() - 5));
    Form->PopupMenuPopup(Case.List);
    EXPECT_EQ(Form->PopupItem(), nullptr) << Label;
    for (QAction* Entry : Entries)
      EXPECT_FALSE(Entry->isEnabled()) << Label << " " << Entry->objectName().toStdString();
    EXPECT_EQ(Form->MeuItemInstall->isVisible(), Case.Install) << Label;
  }
}

TEST_F(DownloadWindowTest, RightClickOnARowOpensThePopupMenuOnThatRowOfADownloadedListOnly) {
  Make();
  LoadFullList();
  // The right press, then the context menu request the window system sends to the text under the pointer.
  const auto RightClick = [&](TDownloadItemFace* Target) {
    QTest::mouseClick(Target, Qt::RightButton);
    QLabel* Name = Target->Part("ResName");
    const QPoint At = Name->rect().center();
    QContextMenuEvent Request(QContextMenuEvent::Mouse, At, Name->mapToGlobal(At));
    QApplication::sendEvent(Name, &Request);
  };

  ShowTab(dlPic);
  RightClick(Face(dlPic, 1));
  EXPECT_TRUE(Form->PopupMenu->isVisible());
  EXPECT_EQ(Form->PopupItem(), Row(dlPic, 1));
  EXPECT_TRUE(Form->MeuItemSetWallpaper->isVisible() && Form->MeuItemSetWallpaper->isEnabled());
  EXPECT_FALSE(Form->MeuItemInstall->isVisible());
  Form->PopupMenu->hide();

  ShowTab(dlDownload);
  RightClick(Face(dlDownload, 0));
  EXPECT_FALSE(Form->PopupMenu->isVisible());
}

TEST_F(DownloadWindowTest, PopupMenuEntriesActOnTheRowItWasOpenedOn) {
  Make();
  LoadFullList();
  ASSERT_FALSE(PhoneSocket().Connected);

  // 浏览 shows the picture in the file manager.
  ShowTab(dlPic);
  QTest::mouseClick(Face(dlPic), Qt::RightButton);
  Form->PopupMenuPopup(dlPic);
  Form->MeuItemView->trigger();
  EXPECT_EQ(Calls.ShowInFolder, QStringList{FilePath("photo.png")});

  // 闹钟铃声 without a phone: the flags are kept, the row says so.
  ShowTab(dlRing);
  QTest::mouseClick(Face(dlRing), Qt::RightButton);
  Form->PopupMenuPopup(dlRing);
  Form->MeuItemSetRing4->trigger();
  EXPECT_EQ(Row(dlRing)->RingFlags, 4);
  EXPECT_EQ(Text(Face(dlRing), "StatusText"), "设备未连接");
  EXPECT_EQ(Calls.Sends, 0);

  // 删除 removes the file and the row.
  const QPointer<TDownloadLstbxItemBase> Deleted = Row(dlRing);
  const QPointer<TDownloadItemFace> DeletedFace = Face(dlRing);
  const int EventsBefore = static_cast<int>(Events.size());
  Form->MeuItemDel->trigger();
  EXPECT_FALSE(QFile::exists(FilePath("tone.mp3")));
  EXPECT_TRUE(Form->Lists().Rows(dlRing).isEmpty());
  EXPECT_EQ(Form->PopupItem(), nullptr);
  ASSERT_EQ(Events.size(), EventsBefore + 1);
  EXPECT_EQ(Events.back()[dlRing], "铃声");
  EXPECT_TRUE(qztest::WaitUntil([&] { return Deleted.isNull() && DeletedFace.isNull(); }));
  EXPECT_TRUE(Form->LstbxDownloadedRing->Faces().isEmpty());
  EXPECT_EQ(Form->LstbxDownloadedRing->Count(), 0);
  // Nothing else was touched.
  EXPECT_TRUE(QFile::exists(FilePath("photo.png")));
  EXPECT_TRUE(QFile::exists(FilePath("demo.apk")));
}

TEST_F(DownloadWindowTest, DoubleClickOpensEachKindOfDownloadedFileItsOwnWay) {
  Make();
  LoadFullList();
  Form->Lists().InstallerProgram = FilePath("QzInstaller");

  const auto DoubleClick = [&](TDownloadList List, int Index) {
    ShowTab(List);
    TDownloadItemFace* Target = Face(List, Index);
    ASSERT_NE(Target, nullptr);
    QTest::mouseDClick(Target, Qt::LeftButton);
    QTest::mouseRelease(Target, Qt::LeftButton);
  };

  DoubleClick(dlApp, 0);
  ASSERT_EQ(Calls.StartProgram.size(), 1u);
  EXPECT_EQ(Calls.StartProgram[0].first, FilePath("QzInstaller"));
  EXPECT_EQ(Calls.StartProgram[0].second, (QStringList{"/F", FilePath("demo.apk"), "/I", "", "/L", "1"}));

  DoubleClick(dlRing, 0);
  EXPECT_EQ(Calls.PlayFile, QStringList{FilePath("tone.mp3")});

  DoubleClick(dlPic, 0);
  DoubleClick(dlPic, 1);  // text bytes under a picture's name
  EXPECT_EQ(Calls.OpenFile, QStringList{FilePath("photo.png")});

  // The same through the list's own position of the row.
  TDownloadItemFace* Photo = Face(dlPic, 0);
  Form->LstbxDblClick(dlPic, Photo->mapTo(Form->LstbxDownloadedPic, Photo->rect().center()));
  EXPECT_EQ(Calls.OpenFile.size(), 2);

  // Files deleted meanwhile: nothing opens.
  for (const char* Name : {"demo.apk", "tone.mp3", "photo.png"}) ASSERT_TRUE(QFile::remove(FilePath(Name)));
  DoubleClick(dlApp, 0);
  DoubleClick(dlRing, 0);
  DoubleClick(dlPic, 0);
  EXPECT_EQ(Calls.StartProgram.size(), 1u);
  EXPECT_EQ(Calls.PlayFile.size(), 1);
  EXPECT_EQ(Calls.OpenFile.size(), 2);
}

TEST_F(DownloadWindowTest, OpenPathOpensTheDownloadFolder) {
  Make();
  QTest::mouseClick(Form->BtnOpenPath, Qt::LeftButton);
  EXPECT_EQ(Calls.OpenFolder, QStringList{Config().DownloadPath()});
  EXPECT_EQ(Calls.OpenFolder.value(0), Files.filePath("dl") + "/");
}

