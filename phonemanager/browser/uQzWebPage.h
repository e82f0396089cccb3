#pragma once
// TQzWebPage: the one page class of the phone manager's browser views.
//
// Page object: a script injected at document creation gives pages of the store origins a window.external
// whose methods are those of TQzExternal. A call goes through a synchronous bridge: the script calls
// prompt() with this page's private marker and the call as JSON; javaScriptPrompt answers on the GUI
// thread while the page waits, so a method's value is the call's return value and a failure is thrown in
// the script. The bridge serves only frames whose security origin is a store origin: pages of other
// origins find no window.external methods, and a prompt of theirs that carries the marker gets nothing.
// A store origin must be secure (qz::IsSecureWebUrl: https, or http to this machine): whoever can change
// a plain http page on its way could otherwise install anything on the phone.
//
// Views without dialogs answer alert, confirm and ordinary prompts without showing anything. A silent view
// keeps script errors to itself; one that is not silent logs them.
//
// Main thread only.

#include "uQzExternal.h"

#include <QStringList>
#include <QWebEnginePage>

#include <functional>
#include <memory>

namespace phonemanager {

class TQzWebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  // Makes the page object for a page that asks for one (the browser's OnGetExternal).
  using TGetExternal = std::function<std::unique_ptr<TQzExternal>()>;

  explicit TQzWebPage(QObject* Parent = nullptr);
  ~TQzWebPage() override;

  // Origins as "scheme://host[:port]" (OriginOf); they take effect from the next document on. Insecure
  // ones are dropped (and logged).
  void SetStoreOrigins(const QStringList& Origins);
  QStringList StoreOrigins() const { return m_Origins; }
  void SetOnGetExternal(TGetExternal OnGetExternal) { m_OnGetExternal = std::move(OnGetExternal); }
  void SetSilent(bool Silent) { m_Silent = Silent; }
  void SetDialogsDisabled(bool Disabled) { m_DialogsDisabled = Disabled; }
  void SetTextSelectionDisabled(bool Disabled);

  // Whether a frame of this security origin may call the page object: a secure one of the store origins.
  bool IsStoreOrigin(const QUrl& SecurityOrigin) const;

  // Longest call text the bridge reads; longer calls fail.
  static constexpr int kMaxCallLength = 64 * 1024;

 protected:
  bool javaScriptPrompt(const QUrl& SecurityOrigin, const QString& Message, const QString& DefaultValue,
                        QString* Result) override;
  void javaScriptAlert(const QUrl& SecurityOrigin, const QString& Message) override;
  bool javaScriptConfirm(const QUrl& SecurityOrigin, const QString& Message) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int LineNumber,
                                const QString& SourceId) override;
  // New windows (target="_blank", window.open) are not opened.
  QWebEnginePage* createWindow(WebWindowType Type) override;
  // The marker that only this page's injected script knows.
  const QString& BridgeMarker() const { return m_Marker; }

 private:
  void InstallScripts();
  QString BridgeAnswer(const QString& CallText);

  QString m_Marker;  // random per page; only the injected script knows it
  QStringList m_Origins;
  TGetExternal m_OnGetExternal;
  std::unique_ptr<TQzExternal> m_External;  // asked for on the first call of each document
  bool m_Silent = true;
  bool m_DialogsDisabled = false;
  bool m_TextSelectionDisabled = false;
};

}  // namespace phonemanager
