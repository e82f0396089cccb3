#include "uSingleInstance.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qz {

TSingleInstance::TSingleInstance(const QString& Name, const QString& RuntimeDir) {
  QString Folder = RuntimeDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : RuntimeDir;
  if (Folder.isEmpty()) Folder = QDir::tempPath();
  const QByteArray Path = QFile::encodeName(QDir(Folder).filePath(Name + QStringLiteral(".lock")));
  m_Fd = ::open(Path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_Fd < 0) return;
  if (::flock(m_Fd, LOCK_EX | LOCK_NB) != 0) {
    m_AlreadyRunning = errno == EWOULDBLOCK;
    ::close(m_Fd);
    m_Fd = -1;
  }
}

TSingleInstance::~TSingleInstance() {
  if (m_Fd >= 0) ::close(m_Fd);  // closing drops the lock
}

}  // namespace qz
