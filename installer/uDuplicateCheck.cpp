#include "uDuplicateCheck.h"

#include "uAppManager.h"

namespace installer {

bool AlreadyListed(const QList<const TAppPackageBase*>& Listed, const QString& FileName) {
  for (const TAppPackageBase* Package : Listed)
    if (Package && Package->FileName == FileName) return true;
  return false;
}

}  // namespace installer
