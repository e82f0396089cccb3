/*
 * Finds a file's type twice through QMimeDatabase, by extension only and by content only, and
 * compares the two. OpensAs accepts a file only when both types agree and are of the asked kind.
 * NameForContent builds a new name from the content type's preferred suffix.
 */
#include "uFileTypes.h"

#include "HttpDownload.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace phonemanager {

namespace {

bool IsOfKind(const QMimeType& Type, TMediaKind Kind) {
  return Type.name().startsWith(Kind == TMediaKind::Image ? QLatin1String("image/") : QLatin1String("audio/"));
}

// Either type may inherit the other; they need not be equal.
bool Agree(const QMimeType& A, const QMimeType& B) {
  return A == B || A.inherits(B.name()) || B.inherits(A.name());
}

}  // namespace

TFileTypes FileTypes(const QString& File) {
  const QMimeDatabase db;
  return {db.mimeTypeForFile(File, QMimeDatabase::MatchExtension), db.mimeTypeForFile(File, QMimeDatabase::MatchContent)};
}

bool OpensAs(const QString& File, TMediaKind Kind, QString* Why) {
  const TFileTypes types = FileTypes(File);
  QString why;
  if (!Agree(types.ByName, types.ByContent)) {
    why = QStringLiteral("its name says %1, its content %2").arg(types.ByName.name(), types.ByContent.name());
  } else if (!IsOfKind(types.ByName, Kind) || !IsOfKind(types.ByContent, Kind)) {
    why = QStringLiteral("it is %1, not %2").arg(types.ByContent.name(), Kind == TMediaKind::Image ? QLatin1String("a picture") : QLatin1String("audio"));
  }
  if (Why) *Why = why;
  return why.isEmpty();
}

QString NameForContent(const QString& File, TMediaKind Kind) {
  const TFileTypes types = FileTypes(File);
  if (!IsOfKind(types.ByContent, Kind)) return {};
  if (Agree(types.ByName, types.ByContent) && IsOfKind(types.ByName, Kind)) return {};
  const QString suffix = types.ByContent.preferredSuffix();
  if (suffix.isEmpty()) return {};
  const QString name = QFileInfo(File).fileName();
  // The stem is what stays without the extension that gave the name its type ("a.tar.gz": "a"), else
  // without the last extension.
  const QString typed = QMimeDatabase().suffixForFileName(name);
  // For "a.tar.gz": 8 - 6 - 1 = 1, and name[1] is the dot. A leading-dot name such as ".gz" ends
  // with end 0 and keeps its whole name as the stem.
  qsizetype end = name.size() - typed.size() - 1;
  if (typed.isEmpty() || end <= 0 || name[end] != u'.') {
    end = name.lastIndexOf(u'.');
    if (end <= 0) end = name.size();
  }
  return CleanDocName(name.left(end) + QLatin1Char('.') + suffix);
}

}  // namespace phonemanager
