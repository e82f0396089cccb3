// The exports and the process-wide task manager. No exception leaves an export.

#include <QCoreApplication>
#include <QFile>

#include "TaskManager.h"
#include "TextUtils.h"
#include "VqDownloader.h"

namespace {

// Set by Vq_Init, cleared by Vq_Uninit. A plain pointer: unloading frees nothing, and no static
// destructor runs after the host's QCoreApplication is gone.
vq::TTaskManager* Manager = nullptr;

QString Text(const char16_t* Text) { return QString::fromStdU16String(qz::FromPWideChar(Text)); }

template <typename TCall>
TVqResult WithManager(TCall&& Call) {
  if (!Manager) return VQ_NOT_INITIALIZED;
  try {
    return Call(*Manager);
  } catch (...) {
    return VQ_BAD_ARGUMENT;  // only allocation can fail here
  }
}

}  // namespace

QZ_EXPORT void QZ_STDCALL Vq_Init() {
  try {
    // Tasks live on the host's event loop; without a QCoreApplication there is none to live on.
    if (!Manager && QCoreApplication::instance()) Manager = new vq::TTaskManager;
  } catch (...) {
  }
}

QZ_EXPORT void QZ_STDCALL Vq_Uninit() {
  try {
    delete Manager;
  } catch (...) {
  }
  Manager = nullptr;
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_CreateNewTask(const char16_t* Url, const char16_t* Referer,
                                                const char16_t* SaveDir, const char16_t* FileName,
                                                int32_t* TaskId) {
  return WithManager([&](vq::TTaskManager& M) {
    return M.CreateNewTask(Text(Url), Text(Referer), Text(SaveDir), Text(FileName), TaskId);
  });
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_CreateContinuedTask(const char16_t* Url, const char16_t* Referer,
                                                      const char16_t* SaveDir, const char16_t* FileName,
                                                      int32_t* TaskId) {
  return WithManager([&](vq::TTaskManager& M) {
    return M.CreateContinuedTask(Text(Url), Text(Referer), Text(SaveDir), Text(FileName), TaskId);
  });
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_StartTask(int32_t TaskId) {
  return WithManager([&](vq::TTaskManager& M) { return M.StartTask(TaskId); });
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_StopTask(int32_t TaskId) {
  return WithManager([&](vq::TTaskManager& M) { return M.StopTask(TaskId); });
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info) {
  return WithManager([&](vq::TTaskManager& M) { return M.QueryTaskInfo(TaskId, Info); });
}

QZ_EXPORT TVqResult QZ_STDCALL Vq_DeleteTask(int32_t TaskId) {
  return WithManager([&](vq::TTaskManager& M) { return M.DeleteTask(TaskId); });
}

QZ_EXPORT TQzBool QZ_STDCALL Vq_IsTempFileExist(const char16_t* Path) {
  try {
    return QzBool(QFile::exists(Text(Path) + QStringLiteral(".vqd")));
  } catch (...) {
    return QzFalse;
  }
}

QZ_EXPORT int32_t QZ_STDCALL Vq_DeleteTempFile(const char16_t* Path) {
  try {
    QString path = Text(Path);
    bool deleted = QFile::remove(path + QStringLiteral(".vqd"));
    QFile::remove(path + QStringLiteral(".vqd.cfg"));
    return deleted ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
