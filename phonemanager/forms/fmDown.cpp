#include "fmDown.h"

#include "uFaceStyle.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace phonemanager {

TDownloadForm* DownloadForm = nullptr;

TDownloadForm::TDownloadForm(TStyleBook& Resources) : TFaceDialog(nullptr, 800, 600) {
  setObjectName(QStringLiteral("DownloadForm"));
  QFont Font(QStringLiteral("宋体"));
  Font.setPixelSize(12);
  setFont(Font);
  auto* Body = new QWidget(Background2);
  Body->setObjectName(QStringLiteral("Layout_Display"));
  LstbxDownload = new QListWidget(Body);
  LstbxDownload->setObjectName(QStringLiteral("LstbxDownload"));
  LstbxDownload->setProperty(qz::kStyleLookupName, QStringLiteral("ListBoxStyle2"));
  auto* BodyLayout = new QVBoxLayout(Body);
  BodyLayout->setContentsMargins(0, 0, 0, 0);
  BodyLayout->addWidget(LstbxDownload);
  auto* Face = new QVBoxLayout(Background2);
  Face->setContentsMargins(1, 50, 1, 50);
  Face->addWidget(Body);
  AttachToStyle(Resources, *this);
  DownloadForm = this;
}

TDownloadForm::~TDownloadForm() {
  if (DownloadForm == this) DownloadForm = nullptr;
}

int TDownloadForm::DownloadingCount() const { return LstbxDownload->count(); }

void TDownloadForm::SetRingDone(int32_t, const QString&) {}

void TDownloadForm::SetWallpaperDone(int32_t, const QString&) {}

}  // namespace phonemanager
