#pragma once
// Codes and the task record of the download library (libVqDownloader.so) that its hosts share.

#include <cstddef>
#include <cstdint>

#include "QzAbi.h"

// Result of the task exports (Int32).
enum TVqResult : int32_t {
  VQ_OK = 0,
  VQ_NOT_INITIALIZED = 1,   // Vq_Init has not run (or ran without a QCoreApplication): no task manager
  VQ_BAD_ARGUMENT = 2,      // a required argument is empty or null
  VQ_NO_SUCH_TASK = 3,
  VQ_TASK_BUSY = 4,         // the task is probing or downloading: start or delete refused
  VQ_TASK_NOT_RUNNING = 5,  // stop refused: the task is idle, completed or failed
  VQ_BAD_SAVE_DIR = 6,      // a character not allowed in a path, or the folder cannot be created
  VQ_BAD_FILE_NAME = 7,     // a character not allowed in a file name
  VQ_CFG_WRITE_FAILED = 8,  // internal: the resume file could not be written; no export returns it
  VQ_TEMP_FILE_MISSING = 9, // continued task: data file missing at creation, resume file at start
};

// State of a task (Int32).
enum TVqTaskState : int32_t {
  vtsProbing = 0,      // the HEAD request of a start is running
  vtsDownloading = 1,  // the ranged part requests are running
  vtsIdle = 2,         // created and never started, or stopped
  vtsCompleted = 3,    // every part complete and the data file renamed to the target
  vtsFailed = 4,
};

#pragma pack(push, 1)
// Filled by Vq_QueryTaskInfo into a caller-owned record.
struct TVqTaskInfo {
  TVqTaskState State;
  int64_t FileSize;       // 0 while unknown
  int64_t Downloaded;     // bytes received, those of earlier runs of a continued task included
  char16_t FileName[260]; // target name without folder, NUL-terminated; empty until known
};
#pragma pack(pop)

static_assert(sizeof(TVqTaskState) == 4, "TVqTaskState is an Int32 on the wire");
QZ_ASSERT_SIZE(TVqTaskInfo, 540);
QZ_ASSERT_OFFSET(TVqTaskInfo, State, 0);
QZ_ASSERT_OFFSET(TVqTaskInfo, FileSize, 4);
QZ_ASSERT_OFFSET(TVqTaskInfo, Downloaded, 12);
QZ_ASSERT_OFFSET(TVqTaskInfo, FileName, 20);
