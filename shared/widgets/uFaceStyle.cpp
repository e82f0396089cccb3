#include "uFaceStyle.h"

#include "uFaceDialog.h"
#include "uStyleBook.h"

#include <QPointer>

namespace qz {

void AttachToStyle(TStyleBook& Resources, TFaceDialog& Dialog) {
  Resources.Attach(&Dialog);
  QPointer<TStyleBook> Book(&Resources);
  const auto Apply = [Book, &Dialog] {
    if (Book) Dialog.RootApplyResource([Book](const QString& Name) { return Book->Brush(Name); });
  };
  Apply();
  QObject::connect(&Resources, &TStyleBook::Applied, &Dialog, Apply);
}

}  // namespace qz
