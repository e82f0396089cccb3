#pragma once
// A fresh home for one test: HOME and every XDG_* variable point below a new temporary folder, restored
// when the sandbox goes. The system MIME database stays visible after the sandbox's own data folder, so
// gio knows application/zip and the apk type as on a real desktop.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "QtTestSupport.h"

namespace qztest {

class TXdgSandbox {
 public:
  TXdgSandbox();
  ~TXdgSandbox();
  TXdgSandbox(const TXdgSandbox&) = delete;
  TXdgSandbox& operator=(const TXdgSandbox&) = delete;

  QString Root() const { return m_Dir.path(); }
  QString DataHome() const { return Root() + "/data"; }
  QString ConfigHome() const { return Root() + "/config"; }
  QString ConfigDir() const { return Root() + "/sysconfig"; }  // XDG_CONFIG_DIRS
  QString DataDir() const { return Root() + "/sysdata"; }      // first of XDG_DATA_DIRS
  QString MimeAppsList() const { return ConfigHome() + "/mimeapps.list"; }
  QString DesktopEntry(const QString& ProgId) const { return DataHome() + "/applications/" + ProgId + ".desktop"; }

  // Sets (or with nullopt unsets) a variable until the sandbox goes.
  void SetEnv(const char* Name, const std::optional<QString>& Value);

 private:
  QTemporaryDir m_Dir;
  std::vector<std::unique_ptr<TScopedEnv>> m_Env;  // put back in reverse order
};

struct TRun {
  int ExitCode = -1;  // -1: did not start or did not end within the bound
  QByteArray Output;  // standard output and error together
};
// Runs Program with an argument vector, waiting at most 20 s, and keeps what it printed.
TRun RunForOutput(const QString& Program, const QStringList& Arguments);

// Makes Folder refuse the creation of Name in it: the folder becomes read-only, and because the
// superuser writes into read-only folders all the same, a folder already holds the place of Name.
void RefuseFile(const QString& Folder, const QString& Name);

}  // namespace qztest
