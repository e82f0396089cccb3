#include "uSocketWatches.h"

#include <QSocketNotifier>

#include <utility>

namespace qz {

TSocketWatches::TSocketWatches(QObject* Parent, std::function<void(int Socket, bool Readable)> OnReady)
    : m_Parent(Parent), m_OnReady(std::move(OnReady)) {}

void TSocketWatches::Watch(int Socket, bool Read, bool Write) {
  if (!Read && !Write && m_Watches.find(Socket) == m_Watches.end()) return;
  TWatch& watch = m_Watches[Socket];
  auto set = [&](QSocketNotifier*& Notifier, QSocketNotifier::Type Type, bool On) {
    if (!On) {
      if (Notifier) Notifier->setEnabled(false);
      return;
    }
    if (!Notifier) {
      Notifier = new QSocketNotifier(Socket, Type, m_Parent);
      const bool readable = Type == QSocketNotifier::Read;
      QObject::connect(Notifier, &QSocketNotifier::activated, m_Parent,
                       [this, Socket, readable] { m_OnReady(Socket, readable); });
    }
    Notifier->setEnabled(true);
  };
  set(watch.Read, QSocketNotifier::Read, Read);
  set(watch.Write, QSocketNotifier::Write, Write);
}

std::vector<int> TSocketWatches::Writers() const {
  std::vector<int> writers;
  for (const auto& [socket, watch] : m_Watches)
    if (watch.Write && watch.Write->isEnabled()) writers.push_back(socket);
  return writers;
}

}  // namespace qz
