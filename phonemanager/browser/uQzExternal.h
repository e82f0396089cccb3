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

#include <functional>
#include <stdexcept>

namespace phonemanager {

// A call the page object cannot run: unknown method, wrong number or kind of arguments. The page script
// receives it as a thrown error; the program goes on.
class EQzExternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the page object hands the requests; an unset handler makes its method do nothing.
struct TQzExternalHandlers {
  std::function<void(int Root, int Child)> ChangeDisplayLayout;  // the main window switches pages
  std::function<void()> RefreshUpdatePage;                       // the main window posts the update page
};

class TQzExternal {
 public:
  explicit TQzExternal(TQzExternalHandlers Handlers) : m_Handlers(std::move(Handlers)) {}

  // The methods a page finds on window.external, in the interface's order.
  static QStringList MethodNames();

  // Runs Method with the page's arguments (automation rules: a long takes a number, rounded, or a text of
  // decimal digits). Returns the method's value, null for methods without one. Throws EQzExternalError.
  QJsonValue Invoke(const QString& Method, const QJsonArray& Args);

  void ChangeDisplayLayout(int Root, int Child);
  void RefreshUpdatePage();

 private:
  TQzExternalHandlers m_Handlers;
};

}  // namespace phonemanager
