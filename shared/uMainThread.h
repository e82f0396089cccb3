#pragma once
// Hand-over of a result from a worker thread to the main thread, the only thread that may touch windows,
// rows and the phone link.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <system_error>
#include <thread>
#include <utility>

namespace qz {

// Runs fn on the main thread, provided receiver still exists then: at once when called on the main thread,
// otherwise queued to the main event loop (the worker does not wait). A result whose receiver was
// destroyed in the meantime is dropped, as is one handed over when there is no application object.
template <typename Receiver, typename Fn>
void HandOver(Receiver* receiver, Fn&& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !receiver) return;
  QPointer<Receiver> guard(receiver);
  auto call = [guard, fn = std::forward<Fn>(fn)]() mutable {
    if (guard) fn();
  };
  if (QThread::currentThread() == app->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// Runs Work on a new detached worker thread; false, with nothing run, when no thread could be made. The
// worker must hold copies of what it needs and hand its result over with HandOver.
template <typename Fn>
bool StartWorker(Fn&& Work) {
  try {
    std::thread(std::forward<Fn>(Work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace qz
