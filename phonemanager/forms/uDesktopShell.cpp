#include "uDesktopShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcDesktop, "qz.phonemanager.desktop")

constexpr int kBusTimeoutMs = 5000;

}  // namespace

void OpenWithDesktop(const QString& Path) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Path))) qCWarning(lcDesktop) << "the desktop did not open" << Path;
}

void ShowInFileManager(const QString& File) {
  const QString Folder = QFileInfo(File).absolutePath();
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) {
    OpenWithDesktop(Folder);
    return;
  }
  QDBusMessage Call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  Call << QStringList{QUrl::fromLocalFile(File).toString(QUrl::FullyEncoded)} << QString();
  // Asynchronous: a file manager that takes its time never holds the window.
  auto* Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call, kBusTimeoutMs));
  QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Watcher, [Watcher, Folder] {
    if (Watcher->isError()) {
      qCInfo(lcDesktop) << "no file manager answered:" << Watcher->error().message() << "- opening the folder";
      OpenWithDesktop(Folder);
    }
    Watcher->deleteLater();
  });
}

bool StartDetachedProgram(const QString& Program, const QStringList& Arguments) {
  if (QProcess::startDetached(Program, Arguments)) return true;
  qCWarning(lcDesktop) << "cannot start" << Program;
  return false;
}

}  // namespace phonemanager
