#pragma once
// Support for the package installer's tests. Each program has a QApplication (offscreen through the test's
// environment) and HOME and every XDG_* variable below one temporary folder (qztest::TestRoot), where the
// system's MIME data stays visible after the test's own; the window tests also run under umockdev with one
// testbed (UdevBed.h), so libHandsetUnit sees only the devices a test plugs in.

#include "QtTestSupport.h"

#include <QString>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace insttest {

// The bound of a wait for installs, which run aapt and talk to the fake adb server.
constexpr int kWaitMs = 20000;

// A .qpk: a zip with Config.ini (written in GBK, as the package library reads it), icon.png and the payload
// entries given.
void MakeQpk(const std::filesystem::path& Path, const std::string& ConfigIni,
             const std::vector<std::pair<std::string, std::string>>& Payload, bool Icon = true);

// QString of a path, and back.
inline QString Q(const std::filesystem::path& Path) { return QString::fromStdString(Path.string()); }

}  // namespace insttest
