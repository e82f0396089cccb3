#pragma once
// THandsetUnitObserver: the phone manager's end of the device library's notifications and its source of the
// adb device list.
//
// Notifications: libHandsetUnit calls DeviceArrival and DeviceRemoveComplete on its own thread; they fire
// OnArrival or OnRemoveComplete right there, so those handlers must be safe off the main thread (the main
// window's only post a message). Set the events before the observer is registered with the library.
//
// Refresh: on the main thread, Refresh empties the list, sets Refreshing and starts a worker that waits
// the refresh delay (3 s), reads the devices through the adb binding (at most 8), clears Refreshing and
// hands the new list to the main thread, where DeviceList takes it and OnRefreshComplete fires. A Refresh
// while Refreshing is set does nothing. Stop (also run by the destructor) wakes and joins every worker;
// after it no list is handed over and no event fires from a refresh.
//
// Threads: Refresh, Count, GetDevice, Stop and the event setters on the main thread (the thread the
// observer was made on); Refreshing on any thread.

#include "AdbRelay.h"
#include "HandsetUnit.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace phonemanager {

struct TDeviceInfo {
  QString Serial;  // adb serial
  QString Model;   // model name
};

class THandsetUnitObserver : public QObject, public IHandsetUnitObserver {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;
  // Fills at most 8 records of a TDeviceListBlock and returns the count (the adb binding's Devices).
  using TDeviceSource = std::function<int32_t(TSimpleHandsetUnit* Units)>;

  static constexpr std::chrono::milliseconds kRefreshDelay{3000};

  // Source defaults to AdbRelayInstance().Devices; tests shorten Delay.
  explicit THandsetUnitObserver(std::chrono::milliseconds Delay = kRefreshDelay, TDeviceSource Source = {});
  // The delay of the refreshes started from now on (tests shorten the process-wide observer's).
  void SetDelay(std::chrono::milliseconds Delay) { m_Delay = Delay; }
  ~THandsetUnitObserver() override;

  THandsetUnitObserver(const THandsetUnitObserver&) = delete;
  THandsetUnitObserver& operator=(const THandsetUnitObserver&) = delete;

  // IHandsetUnitObserver. The counts exist for the interface only: the owner of the process-wide
  // objects frees the observer, never a Release.
  int32_t QZ_STDCALL QueryInterface(const void* Iid, void** Object) override;
  int32_t QZ_STDCALL AddRef() override;
  int32_t QZ_STDCALL Release() override;
  void DeviceArrival(int32_t, int32_t) override;
  void DeviceRemoveComplete(int32_t, int32_t) override;

  void Refresh();
  bool Refreshing() const { return m_Refreshing.load(); }
  int Count() const { return static_cast<int>(m_DeviceList.size()); }
  // Copies entry Index into Info when 0 <= Index < Count; otherwise Info stays as it is.
  void GetDevice(int Index, TDeviceInfo& Info) const;
  void Stop();

  void SetOnArrival(TNotifyEvent Event) { m_OnArrival = std::move(Event); }
  void SetOnRemoveComplete(TNotifyEvent Event) { m_OnRemoveComplete = std::move(Event); }
  void SetOnRefreshComplete(TNotifyEvent Event) { m_OnRefreshComplete = std::move(Event); }

 private:
  struct TWorker;

  void RunWorker(TWorker& Worker, std::chrono::milliseconds Delay);
  // The end of a refresh, on the worker: clears Refreshing, hands List to the main thread and waits until
  // the main thread has taken it (or Stop came).
  void DoRefreshComplete(TWorker& Worker, QList<TDeviceInfo> List);
  void ReapFinishedWorkers();

  std::chrono::milliseconds m_Delay;  // main thread; each worker takes a copy
  TDeviceSource m_Source;
  std::atomic<int32_t> m_RefCount{0};
  std::atomic<bool> m_Refreshing{false};
  QList<TDeviceInfo> m_DeviceList;  // main thread
  TNotifyEvent m_OnArrival;
  TNotifyEvent m_OnRemoveComplete;
  TNotifyEvent m_OnRefreshComplete;

  std::mutex m_Lock;                // guards m_Stopping and each worker's Taken
  std::condition_variable m_Wake;   // Stop, or a hand-over done
  bool m_Stopping = false;
  std::vector<std::unique_ptr<TWorker>> m_Workers;  // main thread
};

// The process-wide observer, made by the first call (on the main thread, after the application object);
// ReleaseHandsetUnitObserver stops and frees it. Remove it from the device library first.
THandsetUnitObserver& HandsetUnitObserver();
void ReleaseHandsetUnitObserver();

}  // namespace phonemanager
