// Linked into a test program (qz_test_home, qz_test_home_sysdata), gives it a home of its own: before the
// application object, HOME and every XDG_* variable point below one temporary folder (PointHomeAt), which
// goes when the program ends. qz_test_home_sysdata keeps the system's data folders visible after the
// program's own, so the system's MIME types stay known as on a desktop.
#include "QtTestSupport.h"
#include "TestMain.h"

#include <QTemporaryDir>

#include <memory>

namespace qztest {

namespace {

std::unique_ptr<QTemporaryDir> g_Root;

#ifdef QZ_TEST_HOME_KEEPS_SYSTEM_DATA
constexpr bool kKeepSystemData = true;
#else
constexpr bool kKeepSystemData = false;
#endif

const TOnTestMain kPrivateHome([](TTestMain& Main) {
  Main.Environment.push_back([] {
    g_Root = std::make_unique<QTemporaryDir>();
    if (!g_Root->isValid()) return false;
    PointHomeAt(g_Root->path(), kKeepSystemData);
    return true;
  });
  Main.Exit.push_back([] { g_Root.reset(); });
});

}  // namespace

QString TestRoot() { return g_Root ? g_Root->path() : QString(); }

}  // namespace qztest
