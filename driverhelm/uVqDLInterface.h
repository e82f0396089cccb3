#pragma once
// The driver wizard's binding of the download library: one class function per export it uses. Texts go
// in as NUL-terminated UTF-16 (an empty text as an empty string). Main thread only (the library's rule).

#include <QString>

#include <cstdint>

#include "VqTypes.h"

namespace driverhelm {

class TVqDownloader {
 public:
  TVqDownloader() = delete;

  static void Init();
  static TVqResult CreateNewTask(const QString& Url, const QString& Referer, const QString& SaveDir,
                                 const QString& FileName, int32_t* TaskId);
  static TVqResult StartTask(int32_t TaskId);
  static TVqResult QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info);
  static TVqResult StopTask(int32_t TaskId);
  static TVqResult DeleteTask(int32_t TaskId);
  // Deletes Path + ".vqd" and its resume file; 0 when the data file was deleted, else -1.
  static int32_t DeleteTempFile(const QString& Path);
};

}  // namespace driverhelm
