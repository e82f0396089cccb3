#include "uDocNames.h"

#include "uDocumentName.h"

namespace phonemanager {

namespace {

constexpr qsizetype kMaxFileNameBytes = 255;
constexpr qsizetype kMaxDocNameBytes = kMaxFileNameBytes - kDocNameSuffixBytes;
// The longest " (n)" NumberedDocName appends.
constexpr qsizetype kMaxNumberBytes = sizeof(" (2147483647)") - 1;

qsizetype Utf8Size(const QString& Text) { return Text.toUtf8().size(); }

// Characters that a name never shows as they are: the forbidden ones, and format characters (right-to-left
// marks, tags, ...), which make a name look like another ("gpj.sh" shown as "hs.jpg"). Code is a whole
// code point.
bool IsUnsafeNameCode(char32_t Code) {
  return Code == 127 || (Code < 0x10000 && qz::IsBadFileNameChar(static_cast<char16_t>(Code))) ||
         QChar::category(Code) == QChar::Other_Format;
}

// Cuts Stem, never inside a surrogate pair, until Stem + Tail fits the file system with the state suffix.
QString FitName(QString Stem, const QString& Tail) {
  const qsizetype room = kMaxDocNameBytes - Utf8Size(Tail);
  qsizetype size = Utf8Size(Stem);
  while (!Stem.isEmpty() && size > room) {
    const qsizetype cut = Stem.size() >= 2 && Stem.back().isLowSurrogate() && Stem[Stem.size() - 2].isHighSurrogate() ? 2 : 1;
    size -= Utf8Size(Stem.right(cut));
    Stem.chop(cut);
  }
  return Stem + Tail;
}

// The extension NumberedDocName keeps after the number: one that leaves room for the largest number and a
// few characters of the stem. A longer one counts as part of the name, and the number goes at its end.
QString NumberingExtension(const QString& Name) {
  const qsizetype dot = Name.lastIndexOf(u'.');
  if (dot <= 0) return {};
  const QString extension = Name.mid(dot);
  return Utf8Size(extension) + kMaxNumberBytes + 8 <= kMaxDocNameBytes ? extension : QString();
}

}  // namespace

bool IsValidDocName(const QString& Name) {
  // A leading dot hides the file (".bashrc") and covers "." and ".."; blanks at either end are what
  // CleanDocName trims, so that every valid name is its own clean form.
  if (Name.isEmpty() || Name.front() == u'.' || Name.front().isSpace() || Name.back().isSpace()) return false;
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const QChar c = Name[i];
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(c, Name[++i]);
    } else if (c.isSurrogate()) {
      return false;
    }
    if (IsUnsafeNameCode(code)) return false;
  }
  return Utf8Size(Name) <= kMaxDocNameBytes;
}

QString CleanDocName(const QString& Name) {
  QString clean;
  clean.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const QChar c = Name[i];
    if (c.isHighSurrogate() && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
      const char32_t code = QChar::surrogateToUcs4(c, Name[i + 1]);
      if (IsUnsafeNameCode(code)) {
        clean += u'_';
      } else {
        clean += c;
        clean += Name[i + 1];
      }
      ++i;
    } else if (c.isSurrogate() || IsUnsafeNameCode(c.unicode())) {
      clean += u'_';
    } else {
      clean += c;
    }
  }
  clean = clean.trimmed();
  if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")) return QStringLiteral("download");
  if (clean.front() == u'.') clean[0] = u'_';
  if (IsValidDocName(clean)) return clean;
  // Too long: keep a short extension and cut the stem; without one the cut may end in a blank, which goes
  // too (a clean name must come back unchanged from a second cleaning).
  const qsizetype dot = clean.lastIndexOf(u'.');
  const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
  QString stem = clean.left(clean.size() - extension.size());
  if (extension.isEmpty()) {
    stem = FitName(stem, QString());
    while (!stem.isEmpty() && stem.back().isSpace()) stem.chop(1);
  }
  const QString fitted = FitName(stem, extension);
  return IsValidDocName(fitted) ? fitted : QStringLiteral("download");
}

QString NumberedDocName(const QString& Name, int Number) {
  if (Number <= 1) return Name;
  const QString extension = NumberingExtension(Name);
  const QString stem = Name.left(Name.size() - extension.size());
  const QString tail = QStringLiteral(" (%1)").arg(Number) + extension;
  QString numbered = FitName(stem, tail);
  // A name of the longest kind that already ends in " (n)" would come back as itself: cut one more.
  if (numbered == Name) {
    QString shorter = numbered.left(numbered.size() - tail.size());
    shorter.chop(shorter.size() >= 2 && shorter.back().isLowSurrogate() ? 2 : 1);
    numbered = shorter + tail;
  }
  return numbered;
}

}  // namespace phonemanager
