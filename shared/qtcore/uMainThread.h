#pragma once
// Hand-over of a result from a worker thread to the main thread, the only thread that may touch windows,
// rows and the phone link.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <utility>

#include "uStartWorker.h"  // the workers whose results come through here

namespace qz {

// Runs Fn on the main thread, provided Receiver still exists then: at once when called on the main thread,
// otherwise queued to the main event loop (the worker does not wait). A result whose receiver was
// destroyed in the meantime is dropped, as is one handed over when there is no application object.
template <typename TReceiver, typename TFn>
void HandOver(TReceiver* Receiver, TFn&& Fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !Receiver) return;
  QPointer<TReceiver> guard(Receiver);
  auto call = [guard, fn = std::forward<TFn>(Fn)]() mutable {
    if (guard) fn();
  };
  if (QThread::currentThread() == app->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace qz
