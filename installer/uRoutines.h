#pragma once
// Small routines of the package installer. Sizes are shown with qz::FormatSize (CommonRoutines.h).

#include <QString>

namespace installer {

// "Android" followed by the version of SDK level Level (" 2.2" for 8); levels without an entry (0 and below,
// above 15) give "Android" alone. Any thread.
QString SdkVersionName(int Level);

// A and B are equal when the letter case of A-Z is ignored (other letters must match exactly). Any thread.
bool SameTextAscii(const QString& A, const QString& B);

// Ends (SIGKILL) every process of this user whose executable file name equals ExeName, ignoring the letter
// case of A-Z. The name is the last part of the process's program file, or of its first argument when that
// differs (programs run through an interpreter or Wine show theirs there). Reports nothing; a process that
// cannot be signalled is left alone. Any thread.
void KillProcessByName(const QString& ExeName);

}  // namespace installer
