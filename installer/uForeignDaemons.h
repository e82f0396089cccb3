#pragma once
// The adb daemons of other phone suites, which hold the phone away from ours; the installer ends them
// when its window is made.

#include <QStringList>

namespace installer {

// Their program names, in the order they are ended.
QStringList ForeignDaemons();

// KillProcessByName (uRoutines.h) for each of ForeignDaemons, in order: this user's processes of those
// names end, whatever the letter case of A-Z. Reports nothing. Any thread.
void KillForeignDaemons();

}  // namespace installer
