#include "TaskManager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "TextUtils.h"
#include "uDocumentName.h"

namespace vq {

TVqDownloaderEx* TTaskManager::Find(int32_t TaskId) const {
  auto it = std::find_if(m_Tasks.begin(), m_Tasks.end(), [&](const auto& T) { return T->TaskId == TaskId; });
  return it == m_Tasks.end() ? nullptr : it->get();
}

TVqDownloaderEx* TTaskManager::Append(const QString& Url, const QString& Referer, const QString& SaveDir,
                                      const QString& FileName, bool Continued) {
  auto task = std::make_unique<TVqDownloaderEx>(m_NextId);
  task->Url = Url;
  task->Referer = Referer;
  task->SaveDir = SaveDir;
  task->FileName = FileName;
  task->Continued = Continued;
  m_Tasks.push_back(std::move(task));
  ++m_NextId;
  return m_Tasks.back().get();
}

TVqResult TTaskManager::CreateNewTask(const QString& Url, const QString& Referer, const QString& SaveDir,
                                      const QString& FileName, int32_t* TaskId) {
  if (Url.isEmpty() || SaveDir.isEmpty() || !TaskId) return VQ_BAD_ARGUMENT;
  if (HasBadPathChar(SaveDir)) return VQ_BAD_SAVE_DIR;
  // The name is checked before the folder is made, so a refused creation leaves no folder behind.
  if (!FileName.isEmpty() && qz::HasBadFileNameChar(FileName)) return VQ_BAD_FILE_NAME;
  if (!QFileInfo(SaveDir).isDir() && !QDir().mkpath(SaveDir)) return VQ_BAD_SAVE_DIR;
  *TaskId = Append(Url, Referer, SaveDir, FileName, false)->TaskId;
  return VQ_OK;
}

TVqResult TTaskManager::CreateContinuedTask(const QString& Url, const QString& Referer,
                                            const QString& SaveDir, const QString& FileName,
                                            int32_t* TaskId) {
  if (Url.isEmpty() || SaveDir.isEmpty() || FileName.isEmpty() || !TaskId) return VQ_BAD_ARGUMENT;
  if (!QFileInfo::exists(SaveDir + FileName + QStringLiteral(".vqd"))) return VQ_TEMP_FILE_MISSING;
  *TaskId = Append(Url, Referer, SaveDir, FileName, true)->TaskId;
  return VQ_OK;
}

TVqResult TTaskManager::StartTask(int32_t TaskId) {
  TVqDownloaderEx* task = Find(TaskId);
  return task ? task->Start() : VQ_NO_SUCH_TASK;
}

TVqResult TTaskManager::StopTask(int32_t TaskId) {
  TVqDownloaderEx* task = Find(TaskId);
  return task ? task->Stop() : VQ_NO_SUCH_TASK;
}

TVqResult TTaskManager::QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info) {
  if (!Info) return VQ_BAD_ARGUMENT;
  const TVqDownloaderEx* task = Find(TaskId);
  if (!task) return VQ_NO_SUCH_TASK;
  Info->State = task->State;
  Info->FileSize = task->FileSize;
  Info->Downloaded = task->Downloaded;
  // A longer name given at creation is cut to 259 units here; the record ends at its 260th.
  qz::CopyToFixed(Info->FileName, task->FileName.toStdU16String());
  return VQ_OK;
}

TVqResult TTaskManager::DeleteTask(int32_t TaskId) {
  auto it = std::find_if(m_Tasks.begin(), m_Tasks.end(), [&](const auto& T) { return T->TaskId == TaskId; });
  if (it == m_Tasks.end()) return VQ_NO_SUCH_TASK;
  if ((*it)->State == vtsProbing || (*it)->State == vtsDownloading) return VQ_TASK_BUSY;
  m_Tasks.erase(it);
  return VQ_OK;
}

}  // namespace vq
