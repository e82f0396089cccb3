#include "uQuitSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qz {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "qz.quitsignals", QtInfoMsg)

int g_SignalPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = ::write(g_SignalPipe[1], &Byte, 1);
}

}  // namespace

std::unique_ptr<QSocketNotifier> WatchQuitSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0) return nullptr;
  auto Notifier = std::make_unique<QSocketNotifier>(g_SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, [] {
    char Byte = 0;
    [[maybe_unused]] const ssize_t Read = ::read(g_SignalPipe[0], &Byte, 1);
    qCDebug(lcQuit) << "quit signal";
    QCoreApplication::quit();
  });
  struct sigaction Action {};
  Action.sa_handler = OnQuitSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGINT, &Action, nullptr);
  return Notifier;
}

void UnwatchQuitSignals() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  for (int& Fd : g_SignalPipe) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
}

}  // namespace qz
