#pragma once
// The package installer's duplicate check: a package file that a row already holds is not read again.
// Main thread only (it reads the packages' fields).

#include <QList>
#include <QString>

namespace installer {

class TAppPackageBase;

// True when one of Listed (the rows' packages, in list order; null entries are passed over) has FileName
// as its FileName. Paths are compared exactly: Linux paths are case-sensitive, so "A.apk" and "a.apk" are
// two files.
bool AlreadyListed(const QList<const TAppPackageBase*>& Listed, const QString& FileName);

}  // namespace installer
