#include "uAppRules.h"

#include <QRegularExpression>

namespace phonemanager {

namespace {

bool StartsWithIgnoringCase(const QString& Text, const char* Prefix, qsizetype Length) {
  // A text shorter than the prefix is compared whole, and so never matches.
  return Text.left(Length).compare(QLatin1String(Prefix, Length), Qt::CaseInsensitive) == 0;
}

}  // namespace

uint8_t AppLocationOf(const QString& AppDir) {
  return StartsWithIgnoringCase(AppDir, "/System/", 8) || StartsWithIgnoringCase(AppDir, "/data/ap", 8)
             ? kLocationPhone
             : kLocationSdCard;
}

bool IsProtectedPackage(const QString& PackageName) {
  return PackageName.compare(QLatin1String("android"), Qt::CaseInsensitive) == 0 ||
         StartsWithIgnoringCase(PackageName, "com.android.", 12) ||
         StartsWithIgnoringCase(PackageName, "com.google.android", 18);
}

bool IsCompanionPackage(const QString& PackageName) {
  return PackageName.compare(QLatin1String(kCompanionPackage), Qt::CaseInsensitive) == 0;
}

bool IsPlainFileName(const QString& Name) {
  if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
  for (const QChar C : Name)
    if (C == QLatin1Char('/') || C == QLatin1Char('\\') || C == QLatin1Char(':') || C.isNull()) return false;
  return true;
}

QString PackageFolderName(const QString& AppDir) {
  static const QRegularExpression kPackageFolder(QStringLiteral("/([^/]*?)/pkg.apk$"),
                                                 QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch Match = kPackageFolder.match(AppDir);
  if (!Match.hasMatch()) return {};
  const QString Folder = Match.captured(1);
  return IsPlainFileName(Folder) ? Folder : QString();
}

QString PhoneFileName(const QString& AppDir) {
  const QString Name = AppDir.section(QLatin1Char('/'), -1);
  return IsPlainFileName(Name) ? Name : QString();
}

QString ExportFileName(const QString& AppDir, const QString& PackageName) {
  if (const QString Folder = PackageFolderName(AppDir); !Folder.isEmpty()) return Folder + QStringLiteral(".apk");
  const QString Own = PhoneFileName(AppDir);
  if (Own.compare(QLatin1String("base.apk"), Qt::CaseInsensitive) == 0 && IsPlainFileName(PackageName))
    return PackageName + QStringLiteral(".apk");
  return Own;
}

}  // namespace phonemanager
