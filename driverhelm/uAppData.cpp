#include "uAppData.h"

#include <mutex>

#include "ShellFolders.h"

namespace driverhelm {

namespace {

// Held by pointer so that no destructor runs at process exit; ClearCache frees it.
std::mutex g_CacheLock;
QString* g_DataPath = nullptr;

}  // namespace

QString TRoamingPath::DataPath() {
  std::lock_guard Lock(g_CacheLock);
  if (!g_DataPath) {
    g_DataPath = new QString(qz::TShellFolders::AppData() + QStringLiteral("6183PhoneManager/"));
    qz::EnsureFolder(*g_DataPath);
  }
  return *g_DataPath;
}

QString TRoamingPath::DriversPath() { return qz::EnsureFolder(DataPath() + QStringLiteral("Drivers/")); }

void TRoamingPath::ClearCache() {
  std::lock_guard Lock(g_CacheLock);
  delete g_DataPath;
  g_DataPath = nullptr;
}

}  // namespace driverhelm
