// Writes the skins that ship beside the phone manager: <folder>/Default.vgstyle (the built-in style) and
// <folder>/Red.vgstyle. Run by the build.
#include "uStyleBook.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SKINS-FOLDER\n", argv[0]);
    return 2;
  }
  const QString Folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(Folder)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  try {
    qz::TStyleBook Book;
    Book.SaveToFile(QDir(Folder).filePath(QStringLiteral("Default.vgstyle")));
    qz::FillRedStyle(Book);
    Book.SaveToFile(QDir(Folder).filePath(QStringLiteral("Red.vgstyle")));
  } catch (const qz::EStyleError& Error) {
    std::fprintf(stderr, "%s\n", Error.what());
    return 1;
  }
  return 0;
}
