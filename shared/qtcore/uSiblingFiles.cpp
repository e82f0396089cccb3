#include "uSiblingFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace qz {

namespace {

bool IsConfinedName(const QString& Name) {
  if (Name.isEmpty() || QDir::isAbsolutePath(Name)) return false;
  const QStringList Parts = Name.split(QLatin1Char('/'));
  return !Parts.contains(QStringLiteral("..")) && !Parts.contains(QString());
}

QString ProgramFolder(const QString& ProgramDir) {
  return ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDir;
}

// "zh-CN" gives "zh_CN" and then "zh"; each folder name once, in order.
QStringList LanguageFolders(const QStringList& Languages) {
  QStringList Folders;
  for (const QString& Language : Languages) {
    const QString Full = QString(Language).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString Short = Full.section(QLatin1Char('_'), 0, 0);
    for (const QString& Folder : {Full, Short})
      if (!Folder.isEmpty() && !Folders.contains(Folder) && IsConfinedName(Folder) && !Folder.contains(QLatin1Char('/')))
        Folders.append(Folder);
  }
  return Folders;
}

}  // namespace

QString FindSiblingFile(const QString& Name, const QString& ProgramDir, const QStringList& Languages) {
  if (!IsConfinedName(Name)) return {};
  const QDir Folder(ProgramFolder(ProgramDir));
  const QStringList Wanted = Languages.isEmpty() ? QLocale::system().uiLanguages() : Languages;
  for (const QString& Language : LanguageFolders(Wanted)) {
    const QString Candidate = Folder.filePath(Language + QLatin1Char('/') + Name);
    if (QFileInfo(Candidate).isFile()) return Candidate;
  }
  const QString Candidate = Folder.filePath(Name);
  return QFileInfo(Candidate).isFile() ? Candidate : QString();
}

QString SiblingPath(const QString& Name, const QString& ProgramDir) {
  if (!IsConfinedName(Name)) return {};
  return QDir(ProgramFolder(ProgramDir)).filePath(Name);
}

}  // namespace qz
