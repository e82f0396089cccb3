#pragma once
// Read and write notifiers for the sockets a library (libcurl, c-ares) asks its owner to watch, on the
// owner thread's Qt event loop.
//
// A socket's notifiers stay with its number, disabled while nobody waits on it, and serve the next socket
// that gets the same number: no notifier is made or freed per connection, and none is freed while its own
// signal runs.

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class QSocketNotifier;

namespace qz {

class TSocketWatches {
 public:
  // OnReady(socket, readable) runs from the event loop when a watched socket can be read (readable) or
  // written; the notifiers are children of parent, which outlives this object's use.
  TSocketWatches(QObject* Parent, std::function<void(int Socket, bool Readable)> OnReady);
  TSocketWatches(const TSocketWatches&) = delete;
  TSocketWatches& operator=(const TSocketWatches&) = delete;

  // Waits for socket to become readable (read) and writable (write); neither: stops waiting.
  void Watch(int Socket, bool Read, bool Write);
  // The sockets waited on for writing.
  std::vector<int> Writers() const;

 private:
  struct TWatch {
    QSocketNotifier* Read = nullptr;
    QSocketNotifier* Write = nullptr;
  };

  QObject* const m_Parent;
  const std::function<void(int Socket, bool Readable)> m_OnReady;
  std::map<int, TWatch> m_Watches;
};

}  // namespace qz
