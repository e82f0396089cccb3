#pragma once
// Files that lie beside the program (skins, the package installer, the store settings). They are looked
// up in the program's folder, a copy in a sub-folder named after one of the user's interface languages
// first ("zh_CN/Skins/Red.vgstyle" before "Skins/Red.vgstyle").

#include <QString>
#include <QStringList>

namespace qz {

// Name is relative to the program's folder ("6183Installer", "Skins/Red.vgstyle"); an absolute name or one
// with a ".." part is refused. Returns the full path of the first copy that exists, empty when none does or
// the name is refused. ProgramDir defaults to the folder of the running program; Languages to the
// interface languages of the system locale.
QString FindSiblingFile(const QString& Name, const QString& ProgramDir = {}, const QStringList& Languages = {});

// Where a sibling file is written: ProgramDir (default: the program's folder) + "/" + Name, or empty when
// the name is refused as above.
QString SiblingPath(const QString& Name, const QString& ProgramDir = {});

}  // namespace qz
