// The message box and the association prompt, offscreen.
#include <gtest/gtest.h>

#include "WidgetPixels.h"
#include "XdgSandbox.h"
#include "fmAssociate.h"
#include "fmMessageBox.h"
#include "uFaceStyle.h"
#include "uFileAssociate.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace qz;
using namespace qztest;

namespace {

void Click(QWidget* Window, const char* Name) {
  auto* button = Window->findChild<QPushButton*>(Name);
  ASSERT_NE(button, nullptr) << Name;
  ASSERT_TRUE(button->isVisible()) << Name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Runs Exec (which shows Dialog modally) with Action queued to run inside the modal loop; a watchdog
// ends a loop that Action left running. Returns what Exec returned.
int RunModal(QDialog& Dialog, const std::function<void()>& Action, const std::function<int()>& Exec) {
  bool watchdogFired = false;
  QTimer::singleShot(0, &Dialog, Action);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &Dialog, [&] {
    watchdogFired = true;
    Dialog.done(-99);
  });
  watchdog.start(10000);
  const int result = Exec();
  EXPECT_FALSE(watchdogFired) << "the dialog stayed open";
  return result;
}

// A key pressed where the keyboard would send it: to the window's focus widget, from which a key it
// does not take goes on to the window.
void PressKey(QWidget& Window, Qt::Key Key) {
  QWidget* target = Window.focusWidget();
  QTest::keyClick(target ? target : &Window, Key);
}

QString Text(QWidget* Window, const char* Name) {
  if (auto* label = Window->findChild<QLabel*>(Name)) return label->text();
  if (auto* button = Window->findChild<QPushButton*>(Name)) return button->text();
  ADD_FAILURE() << "no control " << Name;
  return {};
}

// ---- Message box

struct TCloseCase {
  const char* Name;
  std::function<void(TMessageBoxForm&)> Close;
  int Result;
};

const TCloseCase kCloseCases[] = {
    {"ConfirmButton", [](TMessageBoxForm& Box) { Click(&Box, "BtnOK"); }, 1},
    {"CancelButton", [](TMessageBoxForm& Box) { Click(&Box, "BtnCancel"); }, 2},
    {"CloseImage", [](TMessageBoxForm& Box) { Click(&Box, "BtnClose"); }, 2},
    {"EscapeKey", [](TMessageBoxForm& Box) { QTest::keyClick(&Box, Qt::Key_Escape); }, 2},
    {"WindowClosed", [](TMessageBoxForm& Box) { Box.close(); }, 2},
    // The box opens on "确认"; Enter presses the button that has the focus.
    {"ReturnKey", [](TMessageBoxForm& Box) { PressKey(Box, Qt::Key_Return); }, 1},
    {"KeypadEnterKey", [](TMessageBoxForm& Box) { PressKey(Box, Qt::Key_Enter); }, 1},
    {"ReturnOnCancel",
     [](TMessageBoxForm& Box) {
       Box.findChild<QPushButton*>("BtnCancel")->setFocus();
       PressKey(Box, Qt::Key_Return);
     },
     2},
};

class MessageBoxClose : public ::testing::TestWithParam<TCloseCase> {};

TEST_P(MessageBoxClose, Result) {
  QWidget mainForm;
  mainForm.show();
  TMessageBoxForm box(&mainForm);
  const int result = RunModal(box, [&] { GetParam().Close(box); },
                              [] { return ShowMessageBox(QStringLiteral("卸载应用"), QStringLiteral("确定卸载吗？")); });
  EXPECT_EQ(result, GetParam().Result);
  EXPECT_FALSE(box.isVisible());
}

INSTANTIATE_TEST_SUITE_P(MessageBox, MessageBoxClose, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TCentreCase {
  const char* Name;
  QRect MainForm;
  QPoint Box;
};

// Both halves round toward zero, also when the main window is the smaller one.
const TCentreCase kCentreCases[] = {
    {"EvenHalves", QRect(100, 50, 972, 682), QPoint(100 + 336, 50 + 251)},
    {"OddHalves", QRect(0, 0, 971, 681), QPoint(335, 250)},
    {"SmallerMainWindow", QRect(-100, -20, 249, 179), QPoint(-100 - 25, -20)},
};

class MessageBoxCentre : public ::testing::TestWithParam<TCentreCase> {};

TEST_P(MessageBoxCentre, OverTheMainWindow) {
  QWidget mainForm(nullptr, Qt::FramelessWindowHint);
  mainForm.setGeometry(GetParam().MainForm);
  mainForm.show();
  ASSERT_EQ(mainForm.frameGeometry(), GetParam().MainForm);
  TMessageBoxForm box(&mainForm);
  QPoint shownAt;
  RunModal(box,
           [&] {
             shownAt = box.pos();
             Click(&box, "BtnCancel");
           },
           [] { return ShowMessageBox("a", "b"); });
  EXPECT_EQ(shownAt, GetParam().Box);
}

INSTANTIATE_TEST_SUITE_P(MessageBox, MessageBoxCentre, ::testing::ValuesIn(kCentreCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MessageBox, EachCallShowsItsOwnTexts) {
  QWidget mainForm;
  mainForm.show();
  TMessageBoxForm box(&mainForm);
  std::vector<std::pair<QString, QString>> seen;
  for (const auto& [caption, content] : {std::pair{"卸载应用", "确定卸载QQ吗？"}, std::pair{"安装失败", "手机助手安装失败"}}) {
    RunModal(box,
             [&] {
               seen.emplace_back(Text(&box, "TxtCaption"), Text(&box, "TxtContent"));
               Click(&box, "BtnOK");
             },
             [&] { return ShowMessageBox(QString::fromUtf8(caption), QString::fromUtf8(content)); });
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::pair(QStringLiteral("卸载应用"), QStringLiteral("确定卸载QQ吗？")));
  EXPECT_EQ(seen[1], std::pair(QStringLiteral("安装失败"), QStringLiteral("手机助手安装失败")));
  // Between calls the box is hidden and keeps the last texts.
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(Text(&box, "TxtCaption"), "安装失败");
}

// A content longer than the box holds makes it taller, every line shown and the box still centred; the
// next short one gives the box its own size back.
TEST(MessageBox, LongContentMakesTheBoxTallerUntilAShortOneComes) {
  QWidget mainForm(nullptr, Qt::FramelessWindowHint);
  mainForm.setGeometry(0, 0, 800, 800);
  mainForm.show();
  TMessageBoxForm box(&mainForm);
  QStringList lines{QStringLiteral("3 个文件无法读取：")};
  for (int i = 0; i < 3; ++i) lines << QStringLiteral("broken%1.apk：文件已损坏或不是安装包").arg(i);
  struct TSeen {
    QSize Box;
    QPoint Pos;
    int Shown = 0;
    int Needed = 0;
  };
  auto show = [&](const QString& Content) {
    TSeen seen;
    RunModal(box,
             [&] {
               auto* label = box.findChild<QLabel*>("TxtContent");
               seen = {box.size(), box.pos(), label->height(), label->heightForWidth(label->width())};
               Click(&box, "BtnOK");
             },
             [&] { return ShowMessageBox("无法读取安装包", Content); });
    return seen;
  };
  const TSeen longer = show(lines.join('\n'));
  EXPECT_EQ(longer.Box.width(), 300);
  EXPECT_GT(longer.Box.height(), 180);
  EXPECT_GE(longer.Shown, longer.Needed) << "no line is cut off";
  EXPECT_EQ(longer.Pos, QPoint(250, (800 - longer.Box.height()) / 2));

  const TSeen shorter = show(QStringLiteral("确定卸载QQ吗？"));
  EXPECT_EQ(shorter.Box, QSize(300, 180));
  EXPECT_EQ(shorter.Pos, QPoint(250, 310));
}

TEST(MessageBox, EveryCallOpensOnConfirm) {
  QWidget mainForm;
  mainForm.show();
  TMessageBoxForm box(&mainForm);
  // The first call ends on "取消" by the keyboard; the box, shown again, still confirms with Return.
  const int first = RunModal(box,
                             [&] {
                               box.findChild<QPushButton*>("BtnCancel")->setFocus();
                               PressKey(box, Qt::Key_Return);
                             },
                             [] { return ShowMessageBox("a", "b"); });
  const int second = RunModal(box, [&] { PressKey(box, Qt::Key_Return); }, [] { return ShowMessageBox("a", "b"); });
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

TEST(MessageBox, WithoutABoxTheAnswerIsCancel) {
  EXPECT_EQ(MessageBoxForm, nullptr);
  EXPECT_EQ(ShowMessageBox("a", "b"), 2);
  {
    TMessageBoxForm box(nullptr);
    EXPECT_EQ(MessageBoxForm, &box);
  }
  EXPECT_EQ(MessageBoxForm, nullptr);
  EXPECT_EQ(ShowMessageBox("a", "b"), 2);
}

TEST(MessageBox, FaceTakesTheStyleBrushes) {
  TMessageBoxForm box(nullptr);
  const auto pixel = [&](int X, int Y) { return box.grab().toImage().pixelColor(X, Y); };
  // (0,0) Background's outline, (1,1) Background2's outline, (4,12) Background2's fill beside the title.
  EXPECT_EQ(pixel(0, 0), QColor(0x45, 0x5C, 0x6E));
  EXPECT_EQ(pixel(1, 1), QColor(0xA0, 0xD0, 0xF5));
  EXPECT_EQ(pixel(4, 12), QColor(0x4A, 0xA5, 0xEC));

  const QColor stroke(0x80, 0x10, 0x10), fill(0xE0, 0x30, 0x30), fillStroke(0xF0, 0xA0, 0xA0);
  box.RootApplyResource([&](const QString& Name) {
    if (Name == "Brush_BGStroke") return stroke;
    if (Name == "Brush_BG2Fill") return fill;
    if (Name == "Brush_BG2Stroke") return fillStroke;
    return QColor();
  });
  EXPECT_EQ(pixel(0, 0), stroke);
  EXPECT_EQ(pixel(1, 1), fillStroke);
  EXPECT_EQ(pixel(4, 12), fill);

  // A book without these brushes leaves the colours as they are.
  box.RootApplyResource([](const QString&) { return QColor(); });
  EXPECT_EQ(pixel(4, 12), fill);
}

// ---- Association prompt

struct TPromptCase {
  const char* Name;
  std::function<void(TAssociateForm&)> Act;
  bool Associated;
};

const TPromptCase kPromptCases[] = {
    {"AssociateNow", [](TAssociateForm& Form) { Click(&Form, "BtnOK"); }, true},
    {"CloseButton", [](TAssociateForm& Form) { Click(&Form, "BtnClose"); }, false},
    {"EscapeKey", [](TAssociateForm& Form) { QTest::keyClick(&Form, Qt::Key_Escape); }, false},
    {"ReturnKey", [](TAssociateForm& Form) { PressKey(Form, Qt::Key_Return); }, true},
    {"KeypadEnterKey", [](TAssociateForm& Form) { PressKey(Form, Qt::Key_Enter); }, true},
};

class AssociatePrompt : public ::testing::TestWithParam<TPromptCase> {};

TEST_P(AssociatePrompt, AssociatesOnlyOnRequest) {
  TXdgSandbox sandbox;
  // .apk already points to the installer, .qpk does not.
  const QByteArray before = "[Default Applications]\napplication/vnd.android.package-archive=6183Installer.APK.desktop\n";
  qztest::WriteFile(sandbox.MimeAppsList(), before);
  ASSERT_FALSE(IsAssociated());

  QWidget owner(nullptr, Qt::FramelessWindowHint);
  owner.setGeometry(200, 100, 972, 682);
  owner.show();
  const QString installer = sandbox.Root() + "/Suite/6183Installer";
  auto* form = new TAssociateForm(&owner, installer);
  QPoint shownAt;
  RunModal(*form,
           [&] {
             shownAt = form->pos();
             GetParam().Act(*form);
           },
           [&] { return form->exec(); });
  EXPECT_FALSE(form->isVisible());
  delete form;

  ASSERT_EQ(owner.frameGeometry(), QRect(200, 100, 972, 682));
  EXPECT_EQ(shownAt, QPoint(200 + 296, 100 + 282));
  EXPECT_EQ(IsAssociated(), GetParam().Associated);
  if (GetParam().Associated) {
    EXPECT_EQ(TFileAssociate::ReadAssociation("qpk").OpenCommand, "\"" + installer + "\" %f");
  } else {
    EXPECT_EQ(qztest::ReadFile(sandbox.MimeAppsList()), before.toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(AssociateForm, AssociatePrompt, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AssociateForm, TextsTakeTheOwnersFontFamily) {
  QWidget owner;
  TAssociateForm form(&owner, "/x/6183Installer");
  EXPECT_EQ(form.size(), QSize(380, 117));
  EXPECT_EQ(Text(&form, "TxtTitle"), "文件关联");
  EXPECT_EQ(Text(&form, "Text1"), "推荐您关联APK、QPK安装包，可以帮助您更快速的安装应用");
  EXPECT_EQ(Text(&form, "BtnOK"), "立即关联");

  // What the main window does before it shows the prompt.
  form.setFont(QFont("Noto Sans CJK SC", 9));
  for (const char* name : {"TxtTitle", "Text1", "BtnOK"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(form.findChild<QWidget*>(name)->font().family(), "Noto Sans CJK SC");
  }
  EXPECT_TRUE(form.findChild<QWidget*>("TxtTitle")->font().bold());
}

TEST(MessageBox, TextsAndSize) {
  TMessageBoxForm box(nullptr);
  EXPECT_EQ(box.size(), QSize(300, 180));
  EXPECT_EQ(Text(&box, "BtnOK"), "确认");
  EXPECT_EQ(Text(&box, "BtnCancel"), "取消");
  EXPECT_EQ(box.findChild<QWidget*>("TxtCaption")->font().family(), "微软雅黑");
  EXPECT_EQ(box.findChild<QWidget*>("TxtContent")->font().pointSize(), 14);
}

// ---- Close buttons

// The close image of every face: a white cross on the title colour at rest, sharp at scale 1 and 2.
TEST(FaceDialogs, CloseImageIsAWhiteCrossOnTheTitle) {
  QWidget owner;
  TMessageBoxForm box(&owner);
  TAssociateForm prompt(&owner, "/x/6183Installer");
  // Drawn as in the programs: with the built-in style's sheets.
  TStyleBook book;
  const QColor title = book.Brush("Brush_BG2Fill");
  for (TFaceDialog* dialog : std::initializer_list<TFaceDialog*>{&box, &prompt}) {
    AttachToStyle(book, *dialog);
    SCOPED_TRACE(dialog->objectName().toStdString());
    auto* button = dialog->findChild<QPushButton*>("BtnClose");
    ASSERT_NE(button, nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    qztest::ExpectWhiteMarkOnTitle(*dialog, *button, title);
    dialog->hide();
  }
}

}  // namespace
