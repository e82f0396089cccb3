#pragma once
// TQzExternal: the page object that store pages call as window.external. It holds no state; each method
// hands the request on through one of its handlers (the windows that serve it set them). The browser page
// (uQzWebPage.h) carries the calls from the page script to Invoke.
//
// Main thread only: the page script's calls arrive there.

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace phonemanager {

// A call the page object cannot run: unknown method, wrong number or kind of arguments. The page script
// receives it as a thrown error; the program goes on.
class EQzExternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the page object hands the requests; an unset handler makes its method do nothing (GetResState
// then answers 0 and GetAllAppId the empty text, as without a download window).
struct TQzExternalHandlers {
  std::function<void(int Root, int Child)> ChangeDisplayLayout;  // the main window switches pages
  std::function<void()> RefreshUpdatePage;                       // the main window posts the update page
  // The download window's requests.
  std::function<void(const QString& QzUrl)> NewDownload;
  std::function<void(const QString& QzUrl, int8_t Flags)> SetRing;
  std::function<void(const QString& QzUrl)> SetWallpaper;
  std::function<int8_t(const QString& ResId)> GetResState;
  std::function<QString()> GetAllAppId;
  // The preview player's requests; they must return at once.
  std::function<void(const QString& Url)> MusicPlay;
  std::function<void()> MusicStop;
};

class TQzExternal {
 public:
  explicit TQzExternal(TQzExternalHandlers Handlers) : m_Handlers(std::move(Handlers)) {}

  // The methods a page finds on window.external, in the interface's order.
  static QStringList MethodNames();

  // Runs Method with the page's arguments (automation rules: a long or a signed char takes a number,
  // rounded, or a text of decimal digits, within its range; a text takes a text or a number). Returns the
  // method's value, null for methods without one. Throws EQzExternalError.
  QJsonValue Invoke(const QString& Method, const QJsonArray& Args);

  void NewDownload(const QString& QzUrl);
  void MusicPlay(const QString& Url);
  void MusicStop();
  // Flags 0 does nothing; bit 0 call ring tone, bit 1 message tone, bit 2 alarm tone.
  void SetRing(const QString& QzUrl, int8_t Flags);
  void SetWallpaper(const QString& QzUrl);
  void RefreshUpdatePage();
  // 0 none, 1 downloading, 2 downloaded.
  int8_t GetResState(const QString& ResId);
  QString GetAllAppId();
  void ChangeDisplayLayout(int Root, int Child);

 private:
  TQzExternalHandlers m_Handlers;
};

}  // namespace phonemanager
