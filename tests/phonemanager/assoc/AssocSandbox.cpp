#include "AssocSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace assoctest {

TXdgSandbox::TXdgSandbox() {
  EXPECT_TRUE(m_Dir.isValid());
  const struct {
    const char* Variable;
    const char* Folder;
  } kFolders[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_CONFIG_DIRS", "sysconfig"}};
  for (const auto& folder : kFolders) {
    const QString path = Root() + "/" + folder.Folder;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetEnv(folder.Variable, path);
  }
  QDir().mkpath(DataDir());
  SetEnv("XDG_DATA_DIRS", DataDir() + ":/usr/share");
  SetEnv("XDG_CURRENT_DESKTOP", std::nullopt);
  // gio prints its quotation marks in the locale's character set.
  SetEnv("LC_ALL", QStringLiteral("C.UTF-8"));
}

TXdgSandbox::~TXdgSandbox() {
  for (const auto& [name, value] : m_Saved) {
    if (value) setenv(name.c_str(), value->constData(), 1);
    else unsetenv(name.c_str());
  }
  // Read-only folders left by RefuseFile would stop the removal.
  QDirIterator::IteratorFlags flags = QDirIterator::Subdirectories;
  for (QDirIterator it(Root(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, flags); it.hasNext();)
    QFile::setPermissions(it.next(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TXdgSandbox::SetEnv(const char* Name, const std::optional<QString>& Value) {
  if (!m_Saved.count(Name)) {
    const char* old = getenv(Name);
    m_Saved[Name] = old ? std::optional<QByteArray>(QByteArray(old)) : std::nullopt;
  }
  if (Value) setenv(Name, QFile::encodeName(*Value).constData(), 1);
  else unsetenv(Name);
}

TRun RunProgram(const QString& Program, const QStringList& Arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(Program, Arguments);
  TRun run;
  if (!process.waitForStarted(20000) || !process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished(5000);
    return run;
  }
  run.Output = process.readAll();
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return run;
}

void RefuseFile(const QString& Folder, const QString& Name) {
  if (geteuid() == 0) QDir().mkpath(Folder + "/" + Name);
  QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

}  // namespace assoctest
