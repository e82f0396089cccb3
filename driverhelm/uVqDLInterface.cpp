#include "uVqDLInterface.h"

#include <string>

#include "VqDownloader.h"

namespace driverhelm {

namespace {

// QString's UTF-16 code units, NUL-terminated, alive for the call.
std::u16string Wide(const QString& Text) { return Text.toStdU16String(); }

}  // namespace

void TVqDownloader::Init() { Vq_Init(); }

TVqResult TVqDownloader::CreateNewTask(const QString& Url, const QString& Referer, const QString& SaveDir,
                                       const QString& FileName, int32_t* TaskId) {
  return Vq_CreateNewTask(Wide(Url).c_str(), Wide(Referer).c_str(), Wide(SaveDir).c_str(), Wide(FileName).c_str(),
                          TaskId);
}

TVqResult TVqDownloader::StartTask(int32_t TaskId) { return Vq_StartTask(TaskId); }

TVqResult TVqDownloader::QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info) { return Vq_QueryTaskInfo(TaskId, Info); }

TVqResult TVqDownloader::StopTask(int32_t TaskId) { return Vq_StopTask(TaskId); }

TVqResult TVqDownloader::DeleteTask(int32_t TaskId) { return Vq_DeleteTask(TaskId); }

int32_t TVqDownloader::DeleteTempFile(const QString& Path) { return Vq_DeleteTempFile(Wide(Path).c_str()); }

}  // namespace driverhelm
