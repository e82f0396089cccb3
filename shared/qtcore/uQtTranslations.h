#pragma once
// Qt's own texts (the buttons and labels of its dialogs, the context menu of a text box) in the desktop's
// language. The programs' own texts are Chinese already; Qt's come from Debian's qt6-translations-l10n.
//
// Main thread only; call it once, right after the application object is made.

class QCoreApplication;
class QTranslator;

namespace qz {

// Loads the "qtbase" translation for the system locale (QLocale::system(), which follows LANGUAGE, LC_ALL
// and LANG) from Qt's translations folder and installs it on App, which owns it. Returns it, or null when
// the locale has no translation there (Qt's English texts then stay).
QTranslator* InstallQtTranslations(QCoreApplication& App);

}  // namespace qz
