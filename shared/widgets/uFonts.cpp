#include "uFonts.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

namespace qz {

QStringList CjkSansFamilies() {
  return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
}

void MapFontFace(const QString& Face, const QStringList& Families) { QFont::insertSubstitutions(Face, Families); }

bool SystemHasFont(const QString& Family) {
  const QStringList Installed = QFontDatabase::families();
  if (Installed.contains(Family, Qt::CaseInsensitive)) return true;
  for (const QString& Substitute : QFont::substitutes(Family))
    if (Installed.contains(Substitute, Qt::CaseInsensitive)) return true;
  return false;
}

void ApplyFontFamily(QObject* Object, const QFont& Font) {
  for (QObject* Child : Object->children()) {
    auto* Widget = qobject_cast<QWidget*>(Child);
    if (!Widget || Widget->isWindow()) continue;
    if (qobject_cast<QLabel*>(Widget) || qobject_cast<QAbstractButton*>(Widget)) {
      QFont Own = Widget->font();
      Own.setFamilies({Font.family()});
      Widget->setFont(Own);
    } else {
      ApplyFontFamily(Widget, Font);
    }
  }
}

}  // namespace qz
