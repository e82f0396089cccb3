#pragma once
// A settings or list file that cannot be read is put aside, under its name with ".corrupt" added, and the
// program starts from defaults: the user's content is kept, and the next save writes a fresh file.

#include <QString>

namespace qz {

// The name a bad file is kept under: FileName + ".corrupt".
QString BadFileAsideName(const QString& FileName);

// Renames FileName to BadFileAsideName(FileName), replacing an older file of that name. False when the
// file could not be moved (it then stays where it is).
bool PutBadFileAside(const QString& FileName);

}  // namespace qz
