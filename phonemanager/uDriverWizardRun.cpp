#include "uDriverWizardRun.h"

#include "RunAndWait.h"
#include "uMainThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace phonemanager {

bool RunDriverWizard(const QString& Program, QObject* Context, std::function<void(quint32 ExitCode)> Done) {
  QPointer<QObject> Self(Context);
  return qz::StartWorker("qz-drvwizard", [Self, Program, Done = std::move(Done)] {
    quint32 ExitCode = 1;  // also when it cannot be run
    if (!Program.isEmpty()) {
      quint32 Code = 1;
      if (qz::RunAndWait(Program, {QStringLiteral("-Exit")}, Code)) ExitCode = Code;
    }
    qz::HandOver(QCoreApplication::instance(), [Self, Done, ExitCode] {
      if (Self) Done(ExitCode);
    });
  });
}

}  // namespace phonemanager
