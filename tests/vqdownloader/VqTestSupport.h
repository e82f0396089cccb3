#pragma once
// Helpers of the download library's tests: the resume file as sections of hexadecimal numbers. Waits,
// files and pseudo-random contents: QtTestSupport.h and TestFiles.h.

#include <QFile>

#include "QtTestSupport.h"
#include "TestFiles.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vqtest {

struct PartRecord {
  uint64_t Start = 0, End = 0, Recv = 0;
};

// The PART_n sections of a resume file, in file order, as written by the library (exact key names).
inline std::vector<PartRecord> ReadResumeFile(const QString& Path) {
  std::vector<PartRecord> parts;
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return parts;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    QByteArray line = raw.trimmed();
    if (line.startsWith("[PART_")) {
      parts.emplace_back();
    } else if (!parts.empty() && line.contains('=')) {
      QByteArray key = line.left(line.indexOf('='));
      uint64_t value = line.mid(line.indexOf('=') + 1).toULongLong(nullptr, 16);
      if (key == "StartOffset") parts.back().Start = value;
      if (key == "EndOffset") parts.back().End = value;
      if (key == "Recv") parts.back().Recv = value;
    }
  }
  return parts;
}

}  // namespace vqtest
