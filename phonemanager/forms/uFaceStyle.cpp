#include "uFaceStyle.h"

#include "fmMessageBox.h"
#include "uStyleBook.h"

#include <QPointer>

namespace phonemanager {

void AttachToStyle(TStyleBook& Resources, qz::TFaceDialog& Dialog) {
  Resources.Attach(&Dialog);
  QPointer<TStyleBook> Book(&Resources);
  const auto Apply = [Book, &Dialog] {
    if (Book) Dialog.RootApplyResource([Book](const QString& Name) { return Book->Brush(Name); });
  };
  Apply();
  QObject::connect(&Resources, &TStyleBook::Applied, &Dialog, Apply);
}

}  // namespace phonemanager
