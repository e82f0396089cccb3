#include "fmSkins.h"

#include "uFaceStyle.h"

namespace phonemanager {

TSkinsForm* SkinsForm = nullptr;

TSkinsForm::TSkinsForm(TStyleBook& Resources) : TFaceDialog(nullptr, 446, 286) {
  setObjectName(QStringLiteral("SkinsForm"));
  setFont(QFont(QStringLiteral("微软雅黑"), 12));
  AttachToStyle(Resources, *this);
  SkinsForm = this;
}

TSkinsForm::~TSkinsForm() {
  if (SkinsForm == this) SkinsForm = nullptr;
}

}  // namespace phonemanager
