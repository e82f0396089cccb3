#pragma once
// What the Qt test programs share: a private home for the program, a bounded wait on the event loop, and
// the files of TestFiles.h by a Qt path.

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <string>

namespace qztest {

// Points HOME and every XDG_* variable at folders below root ("home", "data", "config", "cache", "state",
// "runtime", "sysdata", "sysconfig"), creating them private to this user. With keepSystemData the system's
// data folders (MIME types among them) stay visible after the test's own "sysdata".
void PointHomeAt(const QString& root, bool keepSystemData);

// The temporary folder that holds the program's private home; made by qz_test_home or
// qz_test_home_sysdata (PrivateHome.cpp), which the program links.
QString TestRoot();

// Runs the event loop until condition holds or timeoutMs has passed; returns condition().
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// ReadFile, WriteFile and WriteScript of TestFiles.h for a QString path: the bytes, empty when the file is missing;
// WriteFile makes missing folders and throws when it cannot write.
std::string ReadFile(const QString& path);
void WriteFile(const QString& path, QByteArrayView bytes);
void WriteScript(const QString& path, QByteArrayView body);

}  // namespace qztest
