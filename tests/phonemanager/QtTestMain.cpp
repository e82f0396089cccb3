#include "QtTestMain.h"

#include <QTemporaryDir>

#include "QtTestSupport.h"

#if defined(PM_TEST_WIDGETS) || defined(PM_TEST_UDEV)
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#ifdef PM_TEST_UDEV
#include "UdevBed.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>

namespace pmtest {

namespace {
QString g_Root;
}

QString TestRoot() { return g_Root; }

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  return qztest::WaitUntil(Condition, TimeoutMs);
}

}  // namespace pmtest

int main(int argc, char** argv) {
#ifdef PM_TEST_UDEV
  if (!qz::test::UmockdevLoaded()) return qz::test::RerunUnderUmockdev(argv);
#endif
  QTemporaryDir root;
  if (!root.isValid()) return 2;
  pmtest::g_Root = root.path();
  qztest::PointHomeAt(root.path(), false);
#if defined(PM_TEST_WIDGETS) || defined(PM_TEST_UDEV)
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("6183手机管家"));
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
#ifdef PM_TEST_UDEV
  ::testing::AddGlobalTestEnvironment(qz::test::NewUdevBedEnvironment());
#endif
  return RUN_ALL_TESTS();
}
