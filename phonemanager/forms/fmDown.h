#pragma once
// TDownloadForm: the download window (frameless, 800 x 600). For now it shows its face and the list of
// running downloads, whose row count the main window's download button shows. Main thread only.

#include "fmMessageBox.h"

#include <cstdint>
#include <functional>

class QListWidget;

namespace phonemanager {

class TStyleBook;

class TDownloadForm : public qz::TFaceDialog {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TDownloadForm(TStyleBook& Resources);
  ~TDownloadForm() override;

  // The number of rows of the download list, whatever their state.
  int DownloadingCount() const;

  // Fired with the window as Sender after every change of the rows.
  TNotifyEvent OnCountChanged;

  // The phone's answers to a ring-tone or wallpaper request, found again by the request's Item id
  // (FileExist "1": the file was set). No request is sent yet, so no row waits and an answer is dropped.
  void SetRingDone(int32_t Item, const QString& FileExist);
  void SetWallpaperDone(int32_t Item, const QString& FileExist);

  QListWidget* LstbxDownload = nullptr;
};

// The download window, set while it exists.
extern TDownloadForm* DownloadForm;

}  // namespace phonemanager
