#include "uStartup.h"

#include "fmDown.h"
#include "fmMain.h"
#include "fmMessageBox.h"
#include "fmOptions.h"
#include "fmSkins.h"
#include "uFaceStyle.h"
#include "uFonts.h"
#include "uHandsetUnitObserver.h"
#include "uMusicBackendQt.h"
#include "uMusicRequests.h"
#include "uQuitSignals.h"
#include "uSiblingFiles.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QToolTip>

#include <memory>

namespace phonemanager {

Q_LOGGING_CATEGORY(lcStartup, "qz.phonemanager.startup", QtInfoMsg)

namespace {

template <typename TForm>
void Destroy(std::unique_ptr<TForm>& Form, const char* Name) {
  Form.reset();
  qCDebug(lcStartup) << "destroyed" << Name;
}

}  // namespace

QString ApplicationTitle() { return QStringLiteral("6183手机管家"); }

TPhoneManagerProcess::TPhoneManagerProcess() { qCDebug(lcStartup) << "process-wide objects ready"; }

TPhoneManagerProcess::~TPhoneManagerProcess() {
  ReleaseHandsetUnitObserver();
  qCDebug(lcStartup) << "released the device observer";
  qCDebug(lcStartup) << "releasing the settings, folder names, phone data and phone-link socket";
}

QStringList QtCatalogues() { return {QStringLiteral("qt"), QStringLiteral("qtwebengine")}; }

void MapDesignFonts() {
  qz::MapFontFace(QStringLiteral("微软雅黑"));
  qz::MapFontFace(QStringLiteral("宋体"));
}

int RunPhoneManager() {
  // The window's WM_CLASS and the desktop's matching of it to our desktop entry stay the same whatever
  // name started the program (the launcher in bin/, the build tree's file).
  QApplication::setApplicationName(QStringLiteral("QzPhoneManager"));
  QGuiApplication::setDesktopFileName(QStringLiteral("net.qz6183.PhoneManager"));
  QApplication::setApplicationDisplayName(ApplicationTitle());
  MapDesignFonts();
  const auto QuitSignals = qz::WatchQuitSignals();

  qz::TStyleBook Resources;
  TMainFormOptions Options;
  if (const QString Endpoints = qz::FindSiblingFile(QStringLiteral("Endpoints.ini")); !Endpoints.isEmpty())
    Options.Store = ReadStoreAddresses(Endpoints);

  auto Main = std::make_unique<TMainForm>(Resources, Options);
  qCDebug(lcStartup) << "created TMainForm";
  auto Download = std::make_unique<TDownloadForm>(Resources);
  qCDebug(lcStartup) << "created TDownloadForm";
  auto OptionsWindow = std::make_unique<TOptionsForm>(Resources);
  qCDebug(lcStartup) << "created TOptionsForm";
  auto Skins = std::make_unique<TSkinsForm>(Resources);
  qCDebug(lcStartup) << "created TSkinsForm";
  auto MessageBox = std::make_unique<qz::TMessageBoxForm>(Main.get());
  qz::AttachToStyle(Resources, *MessageBox);
  qCDebug(lcStartup) << "created TMessageBoxForm";

  if (qz::SystemHasFont(QStringLiteral("微软雅黑"))) {
    QFont Hint = QToolTip::font();
    Hint.setFamilies({QStringLiteral("微软雅黑")});
    Hint.setPointSize(9);
    QToolTip::setFont(Hint);
  }
  Main->ApplyHintFont(QToolTip::font());
  qCDebug(lcStartup) << "hint font" << QToolTip::font().family();

  Download->OnCountChanged = [Main = Main.get()](QObject* Sender) { Main->DownloadCountChanged(Sender); };
  Download->LoadList();
  qCDebug(lcStartup) << "loaded the download list";

  Main->show();
  qCDebug(lcStartup) << "running";
  const int Code = QApplication::exec();
  qCDebug(lcStartup) << "event loop ended with" << Code;

  Destroy(MessageBox, "TMessageBoxForm");
  Destroy(Skins, "TSkinsForm");
  Destroy(OptionsWindow, "TOptionsForm");
  Destroy(Download, "TDownloadForm");
  Destroy(Main, "TMainForm");
  // The preview player goes before the settings and the rest of the process-wide objects, once no page's
  // preview request still uses it.
  EndMusicRequests();
  ReleaseMusicPlayer();
  qz::UnwatchQuitSignals();
  return Code;
}

}  // namespace phonemanager
