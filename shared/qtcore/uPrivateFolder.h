#pragma once
// Folders that no other user of the machine can change: where downloads land before they are installed
// on the phone or opened, and where the program keeps its locks. The rules are those of uPrivateDir.h.

#include <QString>

namespace qz {

// Whether Folder (links resolved) is an existing folder that this user owns and that no other user may
// write, and whether every folder above it is owned by this user or root and is either not writable by
// other users or sticky (as /tmp: others cannot move or replace what is not theirs). A folder writable for
// its group counts as others' only when the group has another member (qz::IsPrivateDir).
// Then nobody else can put, swap or replace anything in it, nor swap it or a folder above it.
bool IsPrivateFolder(const QString& Folder);

// The folder IsPrivateFolder judged, as a path without links (qz::PrivateDirPath), or empty when it refuses
// Folder. What a program does there after the check goes through this path, never through Folder as
// written: a link on the way may be another user's and lead elsewhere by then.
QString PrivateFolderPath(const QString& Folder);

// Creates Folder and every missing folder above it, each without write access for group and others
// (0755 within the umask), and returns Folder unchanged; folders that exist are left as they are. A folder
// that cannot be made is returned all the same (IsPrivateFolder and the file operations fail later).
QString MakePrivateFolder(const QString& Folder);

// Moves the file From to To in one step, but only when nothing is called To yet: a file that is there stays
// as it is and the move fails (as it does when From is missing), errno telling why (EEXIST: To is taken). The rename's own "no replace" where the
// file system has it, else a second name made and the first removed.
bool MoveWithoutReplacing(const QString& From, const QString& To);

}  // namespace qz
