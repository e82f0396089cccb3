#pragma once
// The download library (libVqDownloader.so): resumable HTTP downloads in five ranged parts, run as
// numbered tasks. Hosts bind these ten exports by name.
//
// Calling order: Vq_Init once; Vq_CreateNewTask (or Vq_CreateContinuedTask to resume a stopped or failed
// download from its "<target>.vqd" and "<target>.vqd.cfg" files); Vq_StartTask; poll Vq_QueryTaskInfo
// while the host's event loop runs; Vq_DeleteTask after vtsCompleted or vtsFailed. To cancel: Vq_StopTask,
// Vq_DeleteTask, Vq_DeleteTempFile(target path). Vq_Uninit when done.
//
// Threads: every call on the thread of the host's QCoreApplication, which must run its event loop while
// tasks are probing or downloading; a task advances only then. The host must have created its
// QCoreApplication (or QApplication) before Vq_Init: without one, Vq_Init creates no task manager and
// every task export returns VQ_NOT_INITIALIZED; the two temp-file exports work regardless.
// Vq_StopTask ends the task's requests at once and returns without running the event loop.
//
// Texts are NUL-terminated UTF-16, owned by the caller and copied; null reads as empty. SaveDir is joined
// to file names as it stands, so it ends with "/". Paths below are SaveDir and FileName joined.

#include <cstdint>

#include "QzAbi.h"
#include "VqTypes.h"

QZ_EXPORT void QZ_STDCALL Vq_Init();
QZ_EXPORT void QZ_STDCALL Vq_Uninit();  // frees every task; running ones are cut off, no resume file
QZ_EXPORT TVqResult QZ_STDCALL Vq_CreateNewTask(const char16_t* Url, const char16_t* Referer,
                                                const char16_t* SaveDir, const char16_t* FileName,
                                                int32_t* TaskId);
QZ_EXPORT TVqResult QZ_STDCALL Vq_CreateContinuedTask(const char16_t* Url, const char16_t* Referer,
                                                      const char16_t* SaveDir, const char16_t* FileName,
                                                      int32_t* TaskId);
QZ_EXPORT TVqResult QZ_STDCALL Vq_StartTask(int32_t TaskId);
QZ_EXPORT TVqResult QZ_STDCALL Vq_StopTask(int32_t TaskId);
QZ_EXPORT TVqResult QZ_STDCALL Vq_QueryTaskInfo(int32_t TaskId, TVqTaskInfo* Info);
QZ_EXPORT TVqResult QZ_STDCALL Vq_DeleteTask(int32_t TaskId);
// -1 when Path + ".vqd" exists, else 0.
QZ_EXPORT TQzBool QZ_STDCALL Vq_IsTempFileExist(const char16_t* Path);
// Deletes Path + ".vqd" and Path + ".vqd.cfg"; 0 when the first was deleted, else -1.
QZ_EXPORT int32_t QZ_STDCALL Vq_DeleteTempFile(const char16_t* Path);
