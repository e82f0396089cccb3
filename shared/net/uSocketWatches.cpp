#include "uSocketWatches.h"

#include <QSocketNotifier>

#include <utility>

namespace qz {

TSocketWatches::TSocketWatches(QObject* parent, std::function<void(int socket, bool readable)> onReady)
    : m_Parent(parent), m_OnReady(std::move(onReady)) {}

void TSocketWatches::Watch(int socket, bool read, bool write) {
  if (!read && !write && m_Watches.find(socket) == m_Watches.end()) return;
  TWatch& watch = m_Watches[socket];
  auto set = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool on) {
    if (!on) {
      if (notifier) notifier->setEnabled(false);
      return;
    }
    if (!notifier) {
      notifier = new QSocketNotifier(socket, type, m_Parent);
      const bool readable = type == QSocketNotifier::Read;
      QObject::connect(notifier, &QSocketNotifier::activated, m_Parent,
                       [this, socket, readable] { m_OnReady(socket, readable); });
    }
    notifier->setEnabled(true);
  };
  set(watch.m_Read, QSocketNotifier::Read, read);
  set(watch.m_Write, QSocketNotifier::Write, write);
}

std::vector<int> TSocketWatches::Writers() const {
  std::vector<int> writers;
  for (const auto& [socket, watch] : m_Watches)
    if (watch.m_Write && watch.m_Write->isEnabled()) writers.push_back(socket);
  return writers;
}

}  // namespace qz
