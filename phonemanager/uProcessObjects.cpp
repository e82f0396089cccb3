/*
 * Releases the process-wide objects their accessors create on first use; the constructor only
 * asserts that the application object exists, so this owner dies before it.
 */
#include "uProcessObjects.h"

#include "ShellFolders.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhoneSocket.h"
#include "uConfig.h"

#include <QCoreApplication>

namespace phonemanager {

TPhoneManagerObjects::TPhoneManagerObjects() {
  Q_ASSERT_X(QCoreApplication::instance(), "TPhoneManagerObjects", "create it after the application object");
}

TPhoneManagerObjects::~TPhoneManagerObjects() {
  ReleaseConfig();
  qz::TShellFolders::ClearCache();
  ReleasePhoneData();
  ReleasePhoneSocket();
}

}  // namespace phonemanager
