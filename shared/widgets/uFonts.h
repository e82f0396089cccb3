#pragma once
// The windows' fonts: the design's face names mapped to the installed CJK families, and a window's font
// family handed to its texts. Main thread only.

#include <QString>
#include <QStringList>

class QFont;
class QObject;

namespace qz {

// The sans-serif CJK families of the font packages, in the order they stand in for a face name.
QStringList CjkSansFamilies();

// Face stands for Families from now on (Qt's font substitution, process-wide; families already mapped
// stay first).
void MapFontFace(const QString& Face, const QStringList& Families = CjkSansFamilies());

// True when Family, or a family it is mapped to, is installed.
bool SystemHasFont(const QString& Family);

// For each direct child of Object in child order: a text control (label or button of any kind) gets Font's
// family and is not descended into; any other widget is visited the same way; windows are left alone.
// Sizes, weights and colours stay.
void ApplyFontFamily(QObject* Object, const QFont& Font);

}  // namespace qz
