#include "uStartup.h"

#include "fmMain.h"
#include "fmMessageBox.h"
#include "uAppManager.h"
#include "uConfig.h"
#include "uFaceStyle.h"
#include "uFonts.h"
#include "uInstallerStyle.h"
#include "uQuitSignals.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QToolTip>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace installer {

Q_LOGGING_CATEGORY(lcStartup, "qz.installer.startup", QtInfoMsg)

QStringList CommandLine(int argc, char** argv) {
  QStringList Arguments;
  for (int i = 1; i < argc; ++i) {
    const QString Argument = QFile::decodeName(argv[i]);
    Arguments << (Argument.isEmpty() ? Argument : QFileInfo(Argument).absoluteFilePath());
  }
  return Arguments;
}

TInstallerProcess::TInstallerProcess() { qCDebug(lcStartup) << "process-wide objects ready"; }

TInstallerProcess::~TInstallerProcess() {
  ReleaseAppManager();
  ReleaseConfig();
  ClearFolderCache();
  qCDebug(lcStartup) << "released the package manager, the settings and the folder names";
}

bool MapDesignFont() {
  const QString Face = QStringLiteral("微软雅黑");
  qz::MapFontFace(Face);
  return qz::SystemHasFont(Face);
}

int RunInstaller(const QStringList& Arguments) {
  // Sibling files are found in the program's folder.
  QDir::setCurrent(AppPath());
  // The window's WM_CLASS and the desktop's matching of it to our desktop entry stay the same whatever
  // name started the program (the launcher in bin/, the build tree's file).
  QApplication::setApplicationName(QStringLiteral("6183Installer"));
  QGuiApplication::setDesktopFileName(QStringLiteral("net.qz6183.Installer"));
  QApplication::setApplicationDisplayName(ApplicationTitle());
  const auto QuitSignals = qz::WatchQuitSignals();

  qz::TStyleBook Resources;
  FillInstallerStyle(Resources);
  TMainFormOptions Options;
  Options.Arguments = Arguments;
  auto Main = std::make_unique<TMainForm>(Resources, AppManager(), Config(), Options);
  qCDebug(lcStartup) << "created TMainForm";
  // The message box the window reports through (files that could not be read).
  auto MessageBox = std::make_unique<qz::TMessageBoxForm>(Main.get());
  qz::AttachToStyle(Resources, *MessageBox);
  qCDebug(lcStartup) << "created TMessageBoxForm";

  if (MapDesignFont()) {
    QFont Hint = QToolTip::font();
    Hint.setFamilies({QStringLiteral("微软雅黑")});
    Hint.setPointSize(9);
    QToolTip::setFont(Hint);
  }
  Main->ApplyFont(QToolTip::font());
  qCDebug(lcStartup) << "hint font" << QToolTip::font().family() << QToolTip::font().pointSize();

  Main->show();
  qCDebug(lcStartup) << "running";
  const int Code = QApplication::exec();
  qCDebug(lcStartup) << "event loop ended with" << Code;
  MessageBox.reset();
  Main.reset();
  qCDebug(lcStartup) << "destroyed TMainForm";
  qz::UnwatchQuitSignals();
  return Code;
}

void EndProgram(int Code) {
  const int Running = RunningInstalls();
  if (Running == 0) return;
  qCDebug(lcStartup) << "leaving" << Running << "install worker(s) behind";
  std::fflush(nullptr);
  ::_exit(Code);
}

}  // namespace installer
