#include "uForeignDaemons.h"

#include "uRoutines.h"

namespace installer {

QStringList ForeignDaemons() {
  return {QStringLiteral("wandoujia_daemon.exe"), QStringLiteral("tadb.exe"), QStringLiteral("AndroidInterface.exe")};
}

void KillForeignDaemons() {
  for (const QString& Daemon : ForeignDaemons()) KillProcessByName(Daemon);
}

}  // namespace installer
