#pragma once
// The tasks of one process and their ids. Runs on the host's Qt thread, like the tasks themselves.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "VqTypes.h"
#include "uVqDownloader.h"

namespace vq {

// A task with the id the manager gave it.
class TVqDownloaderEx : public TVqDownloader {
 public:
  explicit TVqDownloaderEx(int32_t TaskId) : TaskId(TaskId) {}
  const int32_t TaskId;
};

class TTaskManager {
 public:
  // Checks the arguments in the order the hosts rely on; a refused creation consumes no id and creates
  // nothing (no folder either).
  TVqResult CreateNewTask(const QString& Url, const QString& Referer, const QString& SaveDir,
                          const QString& FileName, int32_t* TaskId);
  TVqResult CreateContinuedTask(const QString& Url, const QString& Referer, const QString& SaveDir,
                                const QString& FileName, int32_t* TaskId);
  TVqResult StartTask(int32_t TaskId);
  TVqResult StopTask(int32_t TaskId);
  TVqResult QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info);
  TVqResult DeleteTask(int32_t TaskId);

  TVqDownloaderEx* Find(int32_t TaskId) const;

 private:
  TVqDownloaderEx* Append(const QString& Url, const QString& Referer, const QString& SaveDir,
                          const QString& FileName, bool Continued);

  std::vector<std::unique_ptr<TVqDownloaderEx>> m_Tasks;  // creation order
  int32_t m_NextId = 1;
};

}  // namespace vq
