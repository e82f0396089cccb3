#pragma once
// Helpers of the download library's tests: pseudo-random file contents and the resume file as sections of
// hexadecimal numbers. Waits and files: QtTestSupport.h.

#include <QFile>

#include "QtTestSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vqtest {

// Deterministic bytes, different for every seed, so a byte written at a wrong offset shows.
inline std::string PseudoRandom(size_t size, uint32_t seed = 1) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

struct PartRecord {
  uint64_t Start = 0, End = 0, Recv = 0;
};

// The PART_n sections of a resume file, in file order, as written by the library (exact key names).
inline std::vector<PartRecord> ReadResumeFile(const QString& path) {
  std::vector<PartRecord> parts;
  QFile f(path);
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
