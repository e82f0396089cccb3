// The options and skins windows, offscreen, over settings and skin files in a temporary folder.
#include <gtest/gtest.h>

#include "fmMessageBox.h"
#include "fmOptions.h"
#include "TestFiles.h"
#include "fmSkins.h"
#include "uConfig.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

using namespace phonemanager;
using namespace qz;

namespace {

template <typename T>
T* Child(QWidget* Window, const char* Name) {
  auto* widget = Window->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(widget, nullptr) << Name;
  return widget;
}

void Click(QWidget* Window, const char* Name) {
  QWidget* widget = Child<QWidget>(Window, Name);
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << Name;
  QTest::mouseClick(widget, Qt::LeftButton);
}

// The text of element Name under the root of the settings file; nullopt when the file or element is missing.
std::optional<QString> StoredText(const QString& FileName, const QString& Name) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QDomDocument xml;
  if (!xml.setContent(&file)) return std::nullopt;
  const QDomElement element = xml.documentElement().firstChildElement(Name);
  if (element.isNull()) return std::nullopt;
  return element.text();
}

class OptionsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ConfigFile = Dir.filePath(QStringLiteral("Config.xml"));
    Settings = std::make_unique<TConfig>(ConfigFile, [this] { return Dir.path() + QStringLiteral("/drive/"); });
    Form = std::make_unique<TOptionsForm>(Book, Settings.get());
  }

  void Open() {
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  QLineEdit* PathBox() { return Child<QLineEdit>(Form.get(), "TxtBxDownloadPath"); }

  QTemporaryDir Dir;
  QString ConfigFile;
  TStyleBook Book;
  std::unique_ptr<TConfig> Settings;
  std::unique_ptr<TOptionsForm> Form;
};

TEST_F(OptionsFixture, OpeningShowsTheStoredSettingsAndCreatesTheFolder) {
  const QString folder = Dir.path() + QStringLiteral("/not/yet");
  Settings->SetDownloadPath(folder);
  Settings->SetInstToSdcard(false);
  Open();
  EXPECT_EQ(PathBox()->text(), folder + QStringLiteral("/"));
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_TRUE(Child<QRadioButton>(Form.get(), "RdBtnPhone")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(Form.get(), "RdBtnSD")->isChecked());
  EXPECT_TRUE(Child<QWidget>(Form.get(), "LayoutGeneral")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(Form.get(), "MeuBtnGeneral")->isChecked());
}

// Both ways out without "保存" leave the settings alone, and the next opening shows them again.
class OptionsLeave : public OptionsFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(OptionsLeave, ChangesNothing) {
  Settings->SetDownloadPath(Dir.path() + QStringLiteral("/kept"));
  Settings->SetInstToSdcard(true);
  Open();
  const QString shown = PathBox()->text();
  PathBox()->setText(Dir.path() + QStringLiteral("/edited"));
  Child<QRadioButton>(Form.get(), "RdBtnPhone")->setChecked(true);
  Click(Form.get(), GetParam());
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(QFile::exists(ConfigFile)) << "nothing was saved";
  EXPECT_EQ(Settings->DownloadPath(), Dir.path() + QStringLiteral("/kept/"));
  EXPECT_TRUE(Settings->InstToSdcard());
  Open();
  EXPECT_EQ(PathBox()->text(), shown);
  EXPECT_TRUE(Child<QRadioButton>(Form.get(), "RdBtnSD")->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsLeave, ::testing::Values("BtnCancel", "MeuBtnClose"),
                         [](const auto& info) { return std::string(info.param); });

struct TSaveCase {
  const char* Name;
  const char* Radio;
  const char* Stored;
};

const TSaveCase kSaveCases[] = {
    {"SdCard", "RdBtnSD", "true"},
    {"Phone", "RdBtnPhone", "false"},
};

class OptionsSave : public OptionsFixture, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(OptionsSave, WritesTheControlsAsTheyAre) {
  Settings->SetInstToSdcard(std::string(GetParam().Radio) != "RdBtnSD");
  Open();
  const QString typed = Dir.path() + QStringLiteral("/typed by hand");
  PathBox()->setText(typed);
  Click(Form.get(), GetParam().Radio);
  Click(Form.get(), "BtnOK");
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(StoredText(ConfigFile, QStringLiteral("InstToSdcard")), QString::fromLatin1(GetParam().Stored));
  EXPECT_EQ(StoredText(ConfigFile, QStringLiteral("DownloadPath")), typed) << "stored as typed";
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// "~" stands for the home folder; a relative folder is refused with a message: nothing is saved, and the
// window stays with the text as typed, to be put right.
struct TTypedCase {
  const char* Name;
  const char* Typed;
  const char* Stored;  // below the home folder; nullptr: refused
};

const TTypedCase kTypedCases[] = {
    {"Home", "~", ""},
    {"BelowHome", "~/Downloads", "/Downloads"},
    {"Relative", "Downloads", nullptr},
    {"Dotted", "./Downloads", nullptr},
    {"TildeInTheMiddle", "Downloads/~", nullptr},
    {"AnotherUsersHome", "~bob/Downloads", nullptr},
};

class OptionsTyped : public OptionsFixture, public ::testing::WithParamInterface<TTypedCase> {};

TEST_P(OptionsTyped, HomeIsExpandedAndARelativeFolderRefused) {
  const QString home = Dir.path() + QStringLiteral("/home");
  qztest::TScopedEnv homeEnv("HOME", home);
  QWidget mainForm;
  mainForm.show();
  qz::TMessageBoxForm box(&mainForm);
  QString caption, content;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &box, [&] {
    if (!box.isVisible()) return;
    caption = Child<QLabel>(&box, "TxtCaption")->text();
    content = Child<QLabel>(&box, "TxtContent")->text();
    box.done(1);
  });
  watch.start(10);
  Settings->SetInstToSdcard(true);
  Open();
  PathBox()->setText(QString::fromUtf8(GetParam().Typed));
  Click(Form.get(), "RdBtnPhone");
  Click(Form.get(), "BtnOK");
  if (const char* stored = GetParam().Stored) {
    EXPECT_TRUE(caption.isEmpty()) << "no message";
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(StoredText(ConfigFile, QStringLiteral("DownloadPath")), home + QString::fromUtf8(stored));
    EXPECT_EQ(Settings->DownloadPath(), home + QString::fromUtf8(stored) + QStringLiteral("/"));
  } else {
    EXPECT_EQ(caption, QStringLiteral("错误"));
    EXPECT_EQ(content, QStringLiteral("下载路径须为完整路径（以“/”或“~/”开头）"));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(PathBox()->text(), QString::fromUtf8(GetParam().Typed));
    EXPECT_FALSE(QFile::exists(ConfigFile)) << "nothing saved";
    EXPECT_TRUE(Settings->InstToSdcard()) << "nothing set either";
    EXPECT_EQ(Settings->DownloadPath(), Dir.path() + QStringLiteral("/drive/6183Download/"));
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsTyped, ::testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OptionsFixture, SavingAnEmptyFolderStoresItEmpty) {
  Open();
  PathBox()->clear();
  Click(Form.get(), "BtnOK");
  EXPECT_EQ(StoredText(ConfigFile, QStringLiteral("DownloadPath")), QString());
}

TEST_F(OptionsFixture, BrowseTakesTheChosenFolderWithoutTrailingSlash) {
  QString answer;
  int asked = 0;
  Form->PickFolder = [&](QWidget*, const QString&) {
    ++asked;
    return answer;
  };
  Open();
  answer = Dir.path() + QStringLiteral("/picked/");
  Click(Form.get(), "BtnBrowse");
  EXPECT_EQ(PathBox()->text(), Dir.path() + QStringLiteral("/picked"));
  answer.clear();  // the user cancels
  Click(Form.get(), "BtnBrowse");
  EXPECT_EQ(PathBox()->text(), Dir.path() + QStringLiteral("/picked"));
  EXPECT_EQ(asked, 2);
}

// The picker opens at the folder the box names, and at the stored download folder when the box names none.
struct TStartCase {
  const char* Name;
  const char* Typed;  // below the test folder; nullptr: the box as opened; "" emptied; "=x" the text x
  const char* Start;  // below the test folder
};

const TStartCase kStartCases[] = {
    {"AsOpened", nullptr, "/kept/"},
    {"TypedExistingFolder", "/other", "/other"},
    {"TypedMissingFolder", "/missing", "/kept/"},
    {"TypedFile", "/a-file", "/kept/"},
    {"Emptied", "", "/kept/"},
    {"RelativeFolder", "=kept", "/kept/"},
};

class OptionsBrowseStart : public OptionsFixture, public ::testing::WithParamInterface<TStartCase> {};

TEST_P(OptionsBrowseStart, OpensAtTheDownloadFolder) {
  ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("other")));
  QFile file(Dir.filePath(QStringLiteral("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  Settings->SetDownloadPath(Dir.path() + QStringLiteral("/kept"));
  QStringList starts;
  Form->PickFolder = [&](QWidget*, const QString& Start) {
    starts << Start;
    return QString();
  };
  Open();
  if (const char* typed = GetParam().Typed) {
    const QString text = QString::fromUtf8(typed);
    PathBox()->setText(text.startsWith('=') ? text.mid(1) : text.isEmpty() ? text : Dir.path() + text);
  }
  Click(Form.get(), "BtnBrowse");
  EXPECT_EQ(starts, QStringList{Dir.path() + QString::fromUtf8(GetParam().Start)});
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsBrowseStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The system's folder picker itself, caught while it is up.
TEST_F(OptionsFixture, ThePickerShowsTheDownloadFolder) {
  Settings->SetDownloadPath(Dir.path() + QStringLiteral("/kept"));
  Open();
  QString caption, shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      watch.stop();
      caption = picker->windowTitle();
      shown = picker->directory().absolutePath();
      picker->reject();
    }
  });
  watch.start(5);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  watchdog.start(15000);
  Click(Form.get(), "BtnBrowse");
  EXPECT_EQ(caption, "选择下载路径");
  EXPECT_EQ(shown, Dir.path() + QStringLiteral("/kept"));
  EXPECT_EQ(PathBox()->text(), Dir.path() + QStringLiteral("/kept/")) << "cancelled: the box stays";
}

// Keys: Enter presses the focused button and "保存" from the text box; Escape leaves as "取消" does.
struct TKeyCase {
  const char* Name;
  const char* Focus;
  Qt::Key Key;
  bool Saved;
  bool Open;
  int Browsed;
};

const TKeyCase kKeyCases[] = {
    {"ReturnInTheBox", "TxtBxDownloadPath", Qt::Key_Return, true, false, 0},
    {"KeypadEnterInTheBox", "TxtBxDownloadPath", Qt::Key_Enter, true, false, 0},
    {"ReturnOnSave", "BtnOK", Qt::Key_Return, true, false, 0},
    {"ReturnOnCancel", "BtnCancel", Qt::Key_Return, false, false, 0},
    {"ReturnOnBrowse", "BtnBrowse", Qt::Key_Return, false, true, 1},
    {"Escape", "TxtBxDownloadPath", Qt::Key_Escape, false, false, 0},
};

class OptionsKeys : public OptionsFixture, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(OptionsKeys, PressOrLeave) {
  int browsed = 0;
  Form->PickFolder = [&](QWidget*, const QString&) {
    ++browsed;
    return QString();
  };
  Open();
  const QString typed = Dir.path() + QStringLiteral("/typed");
  PathBox()->setText(typed);
  QWidget* focus = Child<QWidget>(Form.get(), GetParam().Focus);
  focus->setFocus();
  QTest::keyClick(focus, GetParam().Key);
  EXPECT_EQ(Form->isVisible(), GetParam().Open);
  EXPECT_EQ(browsed, GetParam().Browsed);
  EXPECT_EQ(StoredText(ConfigFile, QStringLiteral("DownloadPath")),
            GetParam().Saved ? std::optional<QString>(typed) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OptionsFixture, TheGeneralTabStaysPressedAndItsPageShown) {
  Open();
  auto* tab = Child<QPushButton>(Form.get(), "MeuBtnGeneral");
  auto* page = Child<QWidget>(Form.get(), "LayoutGeneral");
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_TRUE(tab->isChecked()) << "click " << i;
    EXPECT_TRUE(page->isVisible()) << "click " << i;
  }
  QTest::mouseClick(tab, Qt::RightButton);
  EXPECT_TRUE(tab->isChecked());
  // A press released off the tab is no click: the tab stays pressed, not held down.
  QTest::mousePress(tab, Qt::LeftButton);
  QTest::mouseRelease(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, tab->height() + 40));
  EXPECT_TRUE(tab->isChecked());
  EXPECT_FALSE(tab->isDown());
  EXPECT_TRUE(page->isVisible());
  Form->ResetTabs();
  EXPECT_FALSE(tab->isChecked());
  EXPECT_FALSE(page->isVisible());
  QTest::mouseClick(tab, Qt::LeftButton);
  EXPECT_TRUE(tab->isChecked());
  EXPECT_TRUE(page->isVisible());
}

// ---- Skins

class SkinsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("Skins")));
    ConfigFile = Dir.filePath(QStringLiteral("Config.xml"));
    Settings = std::make_unique<TConfig>(ConfigFile, [this] { return Dir.path() + QStringLiteral("/drive/"); });
    MainForm.show();
    Box = std::make_unique<qz::TMessageBoxForm>(&MainForm);
    Options = std::make_unique<TOptionsForm>(Book, Settings.get());
    Form = std::make_unique<TSkinsForm>(Book, Dir.path(), Settings.get());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  void WriteSkin(const char* Name, const std::function<void(TStyleBook&)>& Fill) {
    TStyleBook skin;
    Fill(skin);
    skin.SaveToFile(Dir.filePath(QStringLiteral("Skins/") + QString::fromLatin1(Name)));
  }

  // Clicks the swatch Name; when the message box comes up its texts are noted and it is closed.
  void ClickSwatch(const char* Name) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, Box.get(), [this] {
      if (!Box->isVisible()) return;
      BoxCaption = Child<QLabel>(Box.get(), "TxtCaption")->text();
      BoxContent = Child<QLabel>(Box.get(), "TxtContent")->text();
      Box->done(2);
    });
    watch.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, Box.get(), [this] { Box->done(-99); });
    watchdog.start(10000);
    Click(Form.get(), Name);
  }

  QColor BodyFill() { return Child<qz::TStyledRectangle>(Options.get(), "Background2")->Fill(); }

  QTemporaryDir Dir;
  QString ConfigFile;
  TStyleBook Book;
  std::unique_ptr<TConfig> Settings;
  QWidget MainForm;
  std::unique_ptr<qz::TMessageBoxForm> Box;
  std::unique_ptr<TOptionsForm> Options;
  std::unique_ptr<TSkinsForm> Form;
  QString BoxCaption, BoxContent;
};

TEST_F(SkinsFixture, SwatchesSwitchTheSkinOfEveryWindowAndRecordIt) {
  WriteSkin("Red.vgstyle", FillRedStyle);
  WriteSkin("Default.vgstyle", FillBuiltInStyle);
  TStyleBook red;
  FillRedStyle(red);
  const QColor redFill = red.Brush(QStringLiteral("Brush_BG2Fill"));
  const QColor defaultFill = Book.Brush(QStringLiteral("Brush_BG2Fill"));
  ASSERT_NE(redFill, defaultFill);

  ClickSwatch("Rectangle2");
  EXPECT_TRUE(BoxCaption.isEmpty()) << "no message box";
  EXPECT_EQ(Book.Brush(QStringLiteral("Brush_BG2Fill")), redFill);
  EXPECT_EQ(BodyFill(), redFill) << "an open window restyled at once";
  EXPECT_EQ(Settings->Skin(), QStringLiteral("Skins/Red.vgstyle"));
  EXPECT_FALSE(QFile::exists(ConfigFile)) << "written only by the next save";
  EXPECT_TRUE(Form->isVisible()) << "the window stays open";

  ClickSwatch("Rectangle1");
  EXPECT_EQ(BodyFill(), defaultFill);
  EXPECT_EQ(Settings->Skin(), QStringLiteral("Skins/Default.vgstyle"));
}

TEST_F(SkinsFixture, AMissingSkinFileIsReportedAndChangesNothing) {
  Settings->SetSkin(QStringLiteral("Skins/Default.vgstyle"));
  const QColor before = BodyFill();
  ClickSwatch("Rectangle2");
  EXPECT_EQ(BoxCaption, QStringLiteral("错误"));
  EXPECT_EQ(BoxContent, QStringLiteral("皮肤文件不存在"));
  EXPECT_EQ(BodyFill(), before);
  EXPECT_EQ(Settings->Skin(), QStringLiteral("Skins/Default.vgstyle"));
}

TEST_F(SkinsFixture, ADamagedSkinFileChangesNothing) {
  QFile file(Dir.filePath(QStringLiteral("Skins/Red.vgstyle")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a skin");
  file.close();
  const QColor before = BodyFill();
  ClickSwatch("Rectangle2");
  EXPECT_EQ(BodyFill(), before);
  EXPECT_TRUE(Settings->Skin().isEmpty());
}

TEST_F(SkinsFixture, TheOutlineLightsWhileThePointerIsOverASwatch) {
  QWidget* swatch = Child<QWidget>(Form.get(), "Rectangle1");
  const auto outline = [swatch] { return swatch->grab().toImage().pixelColor(0, 0); };
  const auto inside = [swatch] { return swatch->grab().toImage().pixelColor(40, 40); };
  EXPECT_EQ(outline(), QColor::fromRgba(0xFFBBBBBB));
  EXPECT_EQ(inside(), QColor::fromRgba(0xFF4AA5EC));
  QEnterEvent enter(QPointF(40, 40), QPointF(40, 40), QPointF(40, 40));
  QCoreApplication::sendEvent(swatch, &enter);
  EXPECT_EQ(outline(), QColor::fromRgba(0xFF81AF25));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(swatch, &leave);
  EXPECT_EQ(outline(), QColor::fromRgba(0xFFBBBBBB));
}

TEST_F(SkinsFixture, TheCloseImageClosesTheWindow) {
  Click(Form.get(), "BtnClose");
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Child<QLabel>(Form.get(), "TxtTitle")->text(), QStringLiteral("更改外观"));
}

// The shipped default skin is exactly what the program writes when the file is missing, and the red
// skin carries the red swatch's colour.
TEST(ShippedSkins, MatchTheBuiltInStyleAndTheRedSkin) {
  const QString BinSkins = QStringLiteral(QZ_OUTPUT_DIR "/Skins/");
  QFile Default(BinSkins + "Default.vgstyle");
  ASSERT_TRUE(Default.open(QIODevice::ReadOnly));
  EXPECT_EQ(Default.readAll(), TStyleBook().ToText());

  TStyleBook Book;
  Book.LoadFromFile(BinSkins + "Red.vgstyle");
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Fill")), "#FFA40202");
  EXPECT_NE(ColorText(Book.Brush("Brush_BGStroke")), "#FF455C6E");
}

}  // namespace
