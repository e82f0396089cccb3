// 6183Installer: the package installer program.
#include "uConfig.h"
#include "uQtTranslations.h"
#include "uStartup.h"

#include <QApplication>

int main(int argc, char** argv) {
  installer::RegisterInstaller();
  const QStringList Arguments = installer::CommandLine(argc, argv);
  QApplication App(argc, argv);
  qz::InstallQtTranslations(App);
  int Code = 0;
  {
    installer::TInstallerProcess Objects;
    Code = installer::RunInstaller(Arguments);
  }
  installer::EndProgram(Code);
  return Code;
}
