#pragma once
// What the phone manager asks of the desktop: show a file in the file manager, open a folder or a file with
// the desktop's own program for it, start another program. None of them waits or reports a failure to
// the user (a failure is logged). Main thread only.

#include <QString>
#include <QStringList>

namespace phonemanager {

// Shows File selected in the desktop's file manager through the freedesktop FileManager1 interface on the
// session bus; where no file manager answers (no bus, no such service, an error), opens File's folder.
void ShowInFileManager(const QString& File);
// Opens a local folder or file with the desktop's default program for it.
void OpenWithDesktop(const QString& Path);
// Starts Program with an argument vector, detached; false when it could not start.
bool StartDetachedProgram(const QString& Program, const QStringList& Arguments);

}  // namespace phonemanager
