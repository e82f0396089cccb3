#pragma once
// Support for the package installer's tests. InstallerTestMain.cpp is the programs' main(): it points HOME
// and every XDG_* variable at folders below one temporary folder (the system's MIME data stays visible after
// the test's own) and creates a QApplication (offscreen through the test's environment) before any test
// runs. Built with INSTALLER_TEST_UDEV it first re-runs the program under umockdev and adds the process's
// testbed (UdevBed.h), so libHandsetUnit sees only the devices a test plugs in.

#include <QString>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace insttest {

// The temporary folder that holds HOME, XDG_DATA_HOME ("data"), XDG_CONFIG_HOME ("config"), ...
QString TestRoot();

// Runs the event loop until Condition holds or TimeoutMs has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 20000);

// A .qpk: a zip with Config.ini (written in GBK, as the package library reads it), icon.png and the payload
// entries given.
void MakeQpk(const std::filesystem::path& Path, const std::string& ConfigIni,
             const std::vector<std::pair<std::string, std::string>>& Payload, bool Icon = true);

// QString of a path, and back.
inline QString Q(const std::filesystem::path& Path) { return QString::fromStdString(Path.string()); }

}  // namespace insttest
