#pragma once
// What a downloaded ring tone or picture is, told by its name and by its bytes (shared-mime-info through
// QMimeDatabase). The desktop opens a file by its name, whatever its bytes are: GIF bytes saved as
// "wall.desktop" would be started as a launcher. So a file is handed to the desktop or the player only when
// both tell the same, and a download whose name tells another type than its bytes takes the name its bytes
// give.

#include <QMimeType>
#include <QString>

#include <cstdint>

namespace phonemanager {

enum class TMediaKind : uint8_t { Image, Audio };

// A file's type by its name alone (extension) and by its bytes alone.
struct TFileTypes {
  QMimeType ByName;
  QMimeType ByContent;
};
TFileTypes FileTypes(const QString& File);

// Whether File may be opened as Kind: its name's type and its bytes' type are the same or one inherits the
// other, and both are of Kind ("image/..." or "audio/..."). When not, Why (when given) says what is wrong.
bool OpensAs(const QString& File, TMediaKind Kind, QString* Why = nullptr);

// The name File should have when its bytes are of Kind but its name does not tell so: the name without the
// extension that gave its type, followed by the preferred suffix of the bytes' type, cleaned
// ("wall.desktop" holding GIF bytes: "wall.gif"). Empty when the name already agrees, when the bytes are not of
// Kind, or when their type has no suffix.
QString NameForContent(const QString& File, TMediaKind Kind);

}  // namespace phonemanager
