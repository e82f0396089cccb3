#pragma once
// TQzBrowser: a browser view of the main window. The web engine behind it (a QWebEngineView with a
// TQzWebPage) is made on the first Load, so a view that never shows a page costs nothing and a program
// without a store never starts the engine. Settings given before that are kept and passed on.
//
// What every view gets: no context menu, no drag and drop, no scroll bars, the Ctrl shortcuts of the
// letters A, F, N, O and P swallowed, no new windows.
//
// Main thread only.

#include "uQzWebPage.h"

#include <QPointer>
#include <QWebEngineHttpRequest>
#include <QWidget>

class QWebEngineView;

namespace phonemanager {

class TQzBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit TQzBrowser(QWidget* Parent = nullptr);
  ~TQzBrowser() override;

  void SetSilent(bool Silent);
  void SetDialogsDisabled(bool Disabled);
  void SetTextSelectionDisabled(bool Disabled);
  void SetStoreOrigins(const QStringList& Origins);
  void SetOnGetExternal(TQzWebPage::TGetExternal OnGetExternal);

  // Navigates (a GET, or the request's method, body and headers). Virtual so a window's tests can see
  // the navigations without starting the web engine.
  virtual void Load(const QWebEngineHttpRequest& Request);
  void Navigate(const QUrl& Url) { Load(QWebEngineHttpRequest(Url)); }

  // Null until the first Load.
  QWebEngineView* View() const { return m_View; }
  TQzWebPage* Page() const { return m_Page; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void MakeView();

  QWebEngineView* m_View = nullptr;  // child widget
  TQzWebPage* m_Page = nullptr;      // owned by m_View
  bool m_Silent = true;
  bool m_DialogsDisabled = false;
  bool m_TextSelectionDisabled = false;
  QStringList m_Origins;
  TQzWebPage::TGetExternal m_OnGetExternal;
};

}  // namespace phonemanager
