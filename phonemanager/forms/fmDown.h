#pragma once
// TDownloadForm: the download window (frameless, 800 x 600). For now it shows its face and the list of
// running downloads, whose row count the main window's download button shows. Main thread only.

#include "fmMessageBox.h"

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

  QListWidget* LstbxDownload = nullptr;
};

// The download window, set while it exists.
extern TDownloadForm* DownloadForm;

}  // namespace phonemanager
