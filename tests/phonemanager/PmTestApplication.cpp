// Linked into the phone manager's window tests (pm_test_application): the application object as the
// program sets it up, with OpenGL contexts shared (the web engine needs it, set before the object exists)
// and the program's display name.
#include "TestMain.h"

#include <QApplication>

namespace {

const qztest::TOnTestMain kPhoneManagerApplication([](qztest::TTestMain& Main) {
  Main.Environment.push_back([] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
  });
  Main.Ready.push_back([] { QApplication::setApplicationDisplayName(QStringLiteral("6183手机管家")); });
});

}  // namespace
