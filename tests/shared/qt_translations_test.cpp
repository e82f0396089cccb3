// Qt's own texts (its dialogs, a text box's context menu) in the desktop's language, as the programs load
// them right after making the application. CTest runs this program under a Chinese, an English and the C
// locale (LANGUAGE, LC_ALL and LANG).
#include "QtTestSupport.h"
#include "uQtTranslations.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

TEST(QtTranslations, QtsOwnTextsFollowTheDesktopLanguage) {
  const struct {
    QLocale::Language Language;
    bool Loaded;   // Qt has a translation with texts for it (its English one is empty)
    bool Chinese;  // its texts come out in Chinese
  } kDesktops[] = {{QLocale::Chinese, true, true}, {QLocale::English, false, false}, {QLocale::C, false, false}};
  const auto* Desktop = std::find_if(std::begin(kDesktops), std::end(kDesktops),
                                     [](const auto& Row) { return Row.Language == QLocale::system().language(); });
  ASSERT_NE(Desktop, std::end(kDesktops)) << "no case for the locale " << QLocale::system().name().toStdString();

  QTranslator* Translator = qz::InstallQtTranslations(*qApp);
  EXPECT_EQ(Translator != nullptr, Desktop->Loaded);

  const struct {
    const char* Context;
    const char* Source;
    const char* Chinese;
  } kTexts[] = {
      {"QPlatformTheme", "Cancel", "取消"},       // the standard buttons of Qt's dialogs
      {"QFileDialog", "Look in:", "查找范围："},  // the folder picker
      {"QLineEdit", "&Copy", "复制(&C)"},         // a text box's context menu
  };
  for (const auto& Text : kTexts) {
    SCOPED_TRACE(Text.Source);
    EXPECT_EQ(QCoreApplication::translate(Text.Context, Text.Source),
              QString::fromUtf8(Desktop->Chinese ? Text.Chinese : Text.Source));
  }

  // The menu itself, its entries without their shortcut texts.
  QLineEdit Edit;
  const std::unique_ptr<QMenu> Menu(Edit.createStandardContextMenu());
  QStringList Entries;
  for (const QAction* Action : Menu->actions()) Entries << Action->text().section(QLatin1Char('\t'), 0, 0);
  EXPECT_TRUE(Entries.contains(QString::fromUtf8(Desktop->Chinese ? "复制(&C)" : "&Copy")))
      << Entries.join(", ").toStdString();

  delete Translator;  // leaves the application's translators
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

}  // namespace
