#include "fmOptions.h"

#include "uFaceStyle.h"

namespace phonemanager {

TOptionsForm* OptionsForm = nullptr;

TOptionsForm::TOptionsForm(TStyleBook& Resources) : TFaceDialog(nullptr, 580, 436) {
  setObjectName(QStringLiteral("OptionsForm"));
  setFont(QFont(QStringLiteral("微软雅黑"), 12));
  AttachToStyle(Resources, *this);
  OptionsForm = this;
}

TOptionsForm::~TOptionsForm() {
  if (OptionsForm == this) OptionsForm = nullptr;
}

}  // namespace phonemanager
